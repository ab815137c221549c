// FindProxyForURL answers with a number instead of a string.
function FindProxyForURL(url, host) { return 8080; }
