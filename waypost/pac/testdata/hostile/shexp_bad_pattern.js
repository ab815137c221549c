// A rule whose pattern is no regular expression once "*", "?" and "." are
// converted: the call throws as in a browser.
function FindProxyForURL(url, host) {
  if (shExpMatch(host, "*.corp.example(")) return "DIRECT";
  return "PROXY proxy.example:8080";
}
