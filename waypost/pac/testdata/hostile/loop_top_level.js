// Never finishes loading: the loop is at top level.
while (true) {}
function FindProxyForURL(url, host) { return "DIRECT"; }
