// The other ways to a large buffer: the host names the route.
function FindProxyForURL(url, host) {
  if (host === "array-like") new Float64Array({ length: 1 << 28 });
  if (host === "from") Uint8Array.from({ length: 1 << 30 });
  if (host === "value-of") new ArrayBuffer({ valueOf: function () { return 1 << 30; } });
  if (host === "lying-length") {
    var reads = 0;
    var a = new Uint8Array({ get length() { return reads++ ? 1 << 30 : 4; } });
    return "PROXY lying.example:" + a.length;
  }
  if (host === "species") {
    var small = new Uint8Array(16);
    small.constructor = { [Symbol.species]: function (n) { return new Int8Array(1 << 30); } };
    small.map(function (x) { return x; });
  }
  if (host === "prototype") new (Object.getPrototypeOf(new Uint8Array(1)).constructor)(1 << 30);
  return "DIRECT";
}
