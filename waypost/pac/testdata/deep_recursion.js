// FindProxyForURL recurses without end for one host.
function depth(n) { return depth(n + 1) + 1; }
function FindProxyForURL(url, host) {
  if (host === "deep.example.com") return "PROXY p:" + depth(0);
  return "DIRECT";
}
