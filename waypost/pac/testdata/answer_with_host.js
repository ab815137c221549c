// Answers with a proxy named after the host, and keeps a global of its own.
var name = "answer_with_host";
function FindProxyForURL(url, host) {
  return "PROXY " + host + ":8080";
}
