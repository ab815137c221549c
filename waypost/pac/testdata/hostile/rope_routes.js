// Other ways to have the engine copy a lazy join of 512 M characters in one
// step: the host names the route.
function FindProxyForURL(url, host) {
  var s = "a";
  for (var i = 0; i < 29; i++) s += s;
  if (host === "relational") return s < s + "b" ? "DIRECT" : "PROXY rope.example:1";
  if (host === "property-key") {
    var o = {};
    o[s] = 1;
  }
  if (host === "parse-float") parseFloat(s);
  if (host === "regexp-exec") /b/.exec(s);
  if (host === "template") `${s}`.length == 0;
  if (host === "two-byte") {
    var t = "\u0101";
    for (var j = 0; j < 29; j++) t += t;
    return t == s ? "DIRECT" : "PROXY rope.example:2";
  }
  // The refusal can be caught; each one costs a collection, and the loop
  // still ends at the time limit.
  if (host === "caught-in-loop") {
    for (;;) {
      try {
        if (s + "b" == s + "b") return "DIRECT";
      } catch (e) {}
    }
  }
  return "DIRECT";
}
