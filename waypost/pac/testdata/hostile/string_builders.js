// Strings of hundreds of megabytes from one native call each: the host names
// the call. A proxy script never needs strings of this size.
function FindProxyForURL(url, host) {
  var big = "ab".repeat(4 * 1024 * 1024);  // 8 M characters
  var wide = "\u0100\u0800".repeat(4 * 1024 * 1024);
  var kept;
  if (host === "repeat") kept = "ab".repeat(256 * 1024 * 1024);
  if (host === "pad-end") kept = "x".padEnd(512 * 1024 * 1024, "ab");
  if (host === "join") kept = new Array(64 * 1024 * 1024).join("abcdefgh");
  if (host === "join-elements") {
    var parts = [];
    for (var i = 0; i < 40; i++) parts.push(big + i);
    kept = parts.join("");
  }
  if (host === "replace") kept = big.replace(/a/g, "0123456789abcdef0123456789abcdef");
  if (host === "replace-all") kept = big.replaceAll("a", "0123456789abcdef0123456789abcdef");
  if (host === "split") kept = (big + big).split("").concat((big + big).split(""));
  // Its result is known only when it returns; its buffer outgrows the
  // engine's largest allocation before that.
  if (host === "json") kept = JSON.stringify([big, big, big]);
  if (host === "escape") kept = escape(wide + wide);
  if (host === "encode") kept = encodeURIComponent(wide + wide);
  if (host === "concat") kept = big.concat(big, big, big, big, big, big, big, big, big, big, big, big, big, big, big, big,
                                           big, big, big, big, big, big, big, big, big, big, big, big, big, big, big, big);
  // Reading the result is what makes it whole in memory.
  return "PROXY built.example:" + (kept ? kept.indexOf("z") + 2 : 1);
}
