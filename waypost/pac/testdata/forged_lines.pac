// Alerts and errors whose text carries line ends of its own, each followed
// by what would pass for a diagnostic line of the detector.
var forged = "ProxyDebugMessage(0): GetProxy done: proxy='forged.example'";
function FindProxyForURL(url, host) {
  alert("crlf\r\n" + forged);
  alert("lf\n" + forged);
  if (host == "throw") throw new Error("thrown\r\n" + forged);
  return "PROXY real.example:1";
}
