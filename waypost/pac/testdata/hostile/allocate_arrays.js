// Keeps ever more arrays alive.
var kept = [];
function FindProxyForURL(url, host) {
  for (;;) kept.push(new Array(65536).fill(kept.length));
}
