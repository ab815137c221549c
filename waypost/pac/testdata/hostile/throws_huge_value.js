// Throws 10 MB of text.
function FindProxyForURL(url, host) {
  throw "e".repeat(10 * 1024 * 1024);
}
