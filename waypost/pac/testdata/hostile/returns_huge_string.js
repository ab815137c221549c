// Answers with a 10 MB proxy entry.
var huge = "PROXY " + "p".repeat(10 * 1024 * 1024) + ":8080";
function FindProxyForURL(url, host) { return huge; }
