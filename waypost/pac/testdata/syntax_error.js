// The condition on line 4 lacks its closing parenthesis.
function FindProxyForURL(url, host) {
  if (isPlainHostName(host))
    if (dnsDomainIs(host, ".example.com") return "DIRECT";
  return "PROXY proxy.example.com:8080";
}
