// Answers nothing.
function FindProxyForURL(url, host) {}
