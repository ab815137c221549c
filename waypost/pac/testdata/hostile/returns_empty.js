// Answers with empty text.
function FindProxyForURL(url, host) { return ""; }
