// Answers with whatever follows '#' in the URL, percent-decoded, so that a
// test names the answer it wants in the URL it asks about.
function FindProxyForURL(url, host) {
  return decodeURIComponent(url.substring(url.indexOf("#") + 1));
}
