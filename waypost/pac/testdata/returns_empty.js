// FindProxyForURL answers with an empty string.
function FindProxyForURL(url, host) { return ""; }
