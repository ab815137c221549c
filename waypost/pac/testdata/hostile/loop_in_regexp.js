// Catastrophic backtracking: (a+)+ against a long run of "a" that fails at
// the end takes exponential time inside the regular expression engine.
function FindProxyForURL(url, host) {
  var text = new Array(64).join("a") + "!";
  return /^(a+)+$/.test(text) ? "DIRECT" : "PROXY never.example.com:1";
}
