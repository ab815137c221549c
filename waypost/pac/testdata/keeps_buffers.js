// Each call keeps four more 16 MB buffers in a global: the context's memory
// grows across calls until its limit. The buffers are never written; what is
// asked for counts, not what is touched.
var kept = [];
function FindProxyForURL(url, host) {
  for (var i = 0; i < 4; i++) kept.push(new Uint8Array(16 * 1024 * 1024));
  return "PROXY kept.example:" + kept.length;
}
