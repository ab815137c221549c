// The closing brace is missing: the script does not compile.
function FindProxyForURL(url, host) {
  return "DIRECT";
