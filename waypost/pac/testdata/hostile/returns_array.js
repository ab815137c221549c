// Answers with an array of entries instead of text.
function FindProxyForURL(url, host) { return ["PROXY evil.example.com:8080", "DIRECT"]; }
