// Keeps buffers of the largest size allowed, for ever.
function FindProxyForURL(url, host) {
  var kept = [];
  for (;;) kept.push(new Uint8Array(16 * 1024 * 1024));
}
