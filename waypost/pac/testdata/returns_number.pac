// An answer that is not text.
function FindProxyForURL(url, host) {
  return 3128;
}
