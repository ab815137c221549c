// FindProxyForURL loops forever for one host and answers for the others.
function FindProxyForURL(url, host) {
  if (host === "loop.example.com") {
    for (;;) {
      try { while (true) {} } catch (e) {}
    }
  }
  return "DIRECT";
}
