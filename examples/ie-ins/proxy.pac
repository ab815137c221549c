// Proxy auto-config of the Example Corporation: the intranet and plain host
// names go direct; secure sites go through the TLS proxy, everything else
// through the web proxy, each with a second proxy in reserve.
function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".corp.example") || shExpMatch(host, "10.*"))
    return "DIRECT";
  if (shExpMatch(url, "https:*"))
    return "PROXY secure-proxy.corp.example:8443; PROXY proxy2.corp.example:8080";
  return "PROXY proxy.corp.example:8080; PROXY proxy2.corp.example:8080; DIRECT";
}
