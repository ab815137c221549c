// Strings made by concatenation are only joined in memory when something
// reads their characters: 29 doublings cost nothing, the comparison of two
// such strings then copies 2 x 512 MB in one step.
function FindProxyForURL(url, host) {
  var a = "a";
  var b = "b";
  for (var i = 0; i < 29; i++) {
    a += a;
    b += b;
  }
  return a == b ? "DIRECT" : "PROXY rope.example:8080";
}
