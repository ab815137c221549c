// FindProxyForURL keeps every object it makes, for one host: the engine's
// collected heap fills up.
function FindProxyForURL(url, host) {
  if (host === "hog.example.com") {
    var kept = [];
    for (;;) kept.push({ index: kept.length, text: "item " + kept.length });
  }
  return "DIRECT";
}
