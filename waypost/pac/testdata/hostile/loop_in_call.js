// Loads, then never answers.
function FindProxyForURL(url, host) {
  for (;;) {}
}
