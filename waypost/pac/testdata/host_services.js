// Reaches every service of its host on each call: one alert, one lookup of
// the host name, and, for a URL with "/fail", one error. The answer names the
// address found, so that a test sees whose resolver answered.
function FindProxyForURL(url, host) {
  alert("call for " + host);
  var address = dnsResolve(host);
  if (url.indexOf("/fail") >= 0) throw new Error("failed for " + host);
  return "PROXY " + address + ":8080";
}
