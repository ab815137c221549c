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
  // The constructors are made when first named: each of these reaches one
  // before any other was named in the script's global.
  if (host === "view-buffer") new (new Uint8Array(4).buffer.constructor)(1 << 30);
  if (host === "computed-name") new globalThis["Big" + "Uint64Array"](1 << 28);
  if (host === "descriptor") new (Object.getOwnPropertyDescriptor(globalThis, "ArrayBuffer").value)(1 << 30);
  if (host === "listed") {
    var names = Object.getOwnPropertyNames(globalThis).filter(function (n) { return /^Float32/.test(n); });
    new globalThis[names[0]](1 << 28);
  }
  return "DIRECT";
}
