// Keeps ever more distinct strings alive.
function FindProxyForURL(url, host) {
  var kept = [];
  for (var i = 0;; i++) kept.push(new Array(4096).join("x") + i);
}
