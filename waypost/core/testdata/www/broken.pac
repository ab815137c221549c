// The closing brace of the function is missing: the script does not compile.
function FindProxyForURL(url, host) {
  return "DIRECT";
