// Looks up a name whose resolver never answers (the test's resolver waits
// ten seconds for it).
function FindProxyForURL(url, host) {
  return dnsResolve("never.example") ? "PROXY p.example:8080" : "DIRECT";
}
