// Code made at run time from a long string: its compile is one step the
// engine never interrupts. The host names the way in.
function FindProxyForURL(url, host) {
  var body = "var a = [" + "[1,[2,[3]]],".repeat(650000) + "0]; return 'DIRECT';";  // 7.8 M characters
  if (host === "eval") return eval("(function () {" + body + "})()");
  if (host === "indirect-eval") return (0, eval)("(function () {" + body + "})()");
  if (host === "function") return new Function(body)();
  if (host === "generator") {
    var Generator = Object.getPrototypeOf(function* () {}).constructor;
    return Generator(body)().next().value;
  }
  // Short code still compiles.
  return eval("'PROXY short.example:' + (6 * 7)");
}
