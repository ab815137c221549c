// Answers with a port number.
function FindProxyForURL(url, host) { return 8080; }
