// One answer of each kind the C interface writes as a URI, chosen by host.
function FindProxyForURL(url, host) {
  if (host == "direct.example") return "DIRECT";
  if (host == "v6.example") return "PROXY [2001:db8::1]:3128";
  if (dnsDomainIs(host, ".socks.example")) return "SOCKS5 s5.corp.test:1080; SOCKS4 s4.corp.test:1081";
  if (url.substring(0, 6) == "https:") return "HTTPS tls.corp.test:443; PROXY p.corp.test:8080; DIRECT";
  return "PROXY p.corp.test:8080; DIRECT";
}
