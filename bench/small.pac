// A small PAC of the kind most sites serve: a few bypass rules, one partner
// proxy, a secure proxy for https, the main proxy with a direct fallback.
function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || host == "localhost" || dnsDomainIs(host, ".corp.example.com"))
    return "DIRECT";
  if (/^\d+\.\d+\.\d+\.\d+$/.test(host) &&
      (isInNet(host, "10.0.0.0", "255.0.0.0") || isInNet(host, "192.168.0.0", "255.255.0.0")))
    return "DIRECT";
  if (shExpMatch(host, "*.partner.example.net") || shExpMatch(url, "http://updates.example.org/*"))
    return "PROXY partner-proxy.example.com:3128";
  if (url.substring(0, 6) == "https:")
    return "PROXY secure-proxy.example.com:8443";
  return "PROXY proxy.example.com:8080; DIRECT";
}
