// Runs, but defines no FindProxyForURL (the name is misspelled).
function FindProxyForUrl(url, host) { return "DIRECT"; }
