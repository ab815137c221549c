// FindProxyForURL keeps large arrays for one host: their storage lives
// outside the engine's collected heap, so only the process's heap grows.
function FindProxyForURL(url, host) {
  if (host === "hog.example.com") {
    var kept = [];
    for (;;) kept.push(new Array(4096).fill(1.5));
  }
  return "DIRECT";
}
