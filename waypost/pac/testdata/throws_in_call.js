// FindProxyForURL throws for one host (line 4) and answers for the others.
function FindProxyForURL(url, host) {
  if (host === "bad.example.com")
    throw new Error("cannot decide for " + host);
  return "DIRECT";
}
