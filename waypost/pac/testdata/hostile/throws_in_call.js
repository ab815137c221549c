// Throws an error from every call.
function FindProxyForURL(url, host) {
  throw new Error("no proxy for " + host);
}
