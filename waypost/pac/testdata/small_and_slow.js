// Allocates almost nothing, but each call runs a few milliseconds: long
// enough for its memory to be measured after every call.
function FindProxyForURL(url, host) {
  var until = Date.now() + 3;
  while (Date.now() < until) {}
  return "PROXY small.example:1";
}
