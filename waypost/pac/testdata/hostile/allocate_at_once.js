// Asks for more than any heap holds in one go.
var buffer = new ArrayBuffer(64 * 1024 * 1024 * 1024);
function FindProxyForURL(url, host) { return "DIRECT"; }
