// Answers with a SOCKS proxy, which the readers cannot hand on.
function FindProxyForURL(url, host) {
  return "SOCKS socks.corp.lan:1080";
}
