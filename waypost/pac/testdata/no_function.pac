// Runs, but defines no FindProxyForURL: every call fails.
var proxy = "PROXY p1:3128";
