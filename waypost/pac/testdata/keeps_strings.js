// Each call keeps one more 60 MB string in a global: the context's memory
// grows across calls, outside the engine's collected heap.
var kept = [];
function FindProxyForURL(url, host) {
  var text = ("x" + kept.length).repeat(30 * 1000 * 1000);
  text.indexOf("z");  // made flat: one block of 60 MB, not a tree of pieces
  kept.push(text);
  return "PROXY kept.example:" + kept.length;
}
