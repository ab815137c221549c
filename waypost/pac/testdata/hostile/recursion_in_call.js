// Recurses without end in every call.
function FindProxyForURL(url, host) {
  return FindProxyForURL(url + "x", host) + ";";
}
