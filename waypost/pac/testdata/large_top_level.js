// Builds about 3 MB of tables at its top level, as large corporate scripts
// do: a context restarted many times must not run out of heap for them.
var rules = [];
for (var i = 0; i < 40000; i++) rules.push({ domain: ".host" + i + ".example.com", proxy: "PROXY p" + (i % 8) + ":8080" });
function FindProxyForURL(url, host) {
  return rules[host.length % rules.length].proxy;
}
