// Holds six 16 MB buffers (96 MB, within the context's limit) from its first
// call on, and makes each call last a while, so that two contexts on two
// threads hold theirs at the same time.
var held = [];
function FindProxyForURL(url, host) {
  if (held.length == 0) {
    for (var i = 0; i < 6; i++) held.push(new Uint8Array(16 * 1024 * 1024));
  }
  var until = Date.now() + 300;
  while (Date.now() < until) {}
  return "PROXY held.example:" + held.length;
}
