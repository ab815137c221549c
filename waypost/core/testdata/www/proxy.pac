// The corporate script of the reader tests: the intranet and plain host names
// go direct, secure sites through the TLS proxy, the rest through the web proxy.
function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".corp.lan"))
    return "DIRECT";
  if (url.substring(0, 6) == "https:")
    return "PROXY secure-proxy.corp.lan:8443; DIRECT";
  return "PROXY proxy.corp.lan:8080; DIRECT";
}
