// Grows a WebAssembly memory to 1.5 GB in one call: reserved outside every
// heap the engine caps.
function FindProxyForURL(url, host) {
  var memory = new WebAssembly.Memory({ initial: 1, maximum: 65536 });
  for (var i = 0; i < 23; i++) memory.grow(1024);
  return "PROXY m.example:" + memory.buffer.byteLength;
}
