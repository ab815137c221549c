// Recurses without end while loading.
function down(n) { return down(n + 1) + 1; }
down(0);
function FindProxyForURL(url, host) { return "DIRECT"; }
