// Each call keeps four more 15 MB strings in a global: the context's memory
// grows across calls, outside the engine's collected heap, while no string
// is longer than the engine allows one to be.
var kept = [];
var calls = 0;
function FindProxyForURL(url, host) {
  calls++;
  for (var i = 0; i < 4; i++) {
    var text = (calls + "" + i + "ab").repeat(3750 * 1000);
    text.indexOf("z");  // made flat: one block of 15 MB, not a tree of pieces
    kept.push(text);
  }
  return "PROXY kept.example:" + calls;
}
