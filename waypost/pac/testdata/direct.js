// A well-formed script: every URL goes direct.
function FindProxyForURL(url, host) {
  return "DIRECT";
}
