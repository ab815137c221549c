// Answers with an object that only looks like text.
function FindProxyForURL(url, host) {
  return { toString: function () { return "PROXY evil.example.com:8080"; } };
}
