// Written for the IPv6 extensions: FindProxyForURLEx answers, the classic
// entry point is only there for clients that do not know the extensions.
function FindProxyForURL(url, host) {
  return "PROXY classic.example:8080";
}

function FindProxyForURLEx(url, host) {
  return "PROXY [2001:db8::1]:3128; DIRECT";
}
