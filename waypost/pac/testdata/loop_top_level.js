// Never finishes its top level; the catch cannot keep it alive once stopped.
function FindProxyForURL(url, host) { return "DIRECT"; }
for (;;) {
  try {
    while (true) {}
  } catch (e) {}
}
