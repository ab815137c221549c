// Alerts once when its top level runs, and counts the calls since then: a
// restarted context starts counting again and alerts again.
alert("script loaded");
var calls = 0;
function FindProxyForURL(url, host) {
  calls++;
  if (host === "alert.example.com") alert("called for " + host);
  return "PROXY counter.example.com:" + calls;
}
