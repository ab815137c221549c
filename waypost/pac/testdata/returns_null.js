// FindProxyForURL answers with null instead of a string.
function FindProxyForURL(url, host) { return null; }
