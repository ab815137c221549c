// Answers with the value of a global that answer_with_host.js also declares.
var name = "other_global";
function FindProxyForURL(url, host) {
  return "PROXY " + name + ":3128";
}
