// Not UTF-8: the comment and the answer hold Latin-1 bytes.
// Café proxy.
function FindProxyForURL(url, host) { return "PROXY café.example.com:80"; }
