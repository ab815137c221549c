// Compiles, but its top-level code throws on line 4.
function FindProxyForURL(url, host) { return "DIRECT"; }

throw new Error("no proxy for you");
