// Doubles a string until the engine refuses.
function FindProxyForURL(url, host) {
  var s = "PROXY ";
  for (;;) s += s;
}
