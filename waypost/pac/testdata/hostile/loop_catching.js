// Catches whatever ends the inner loop and starts it again; cleans up
// forever in finally.
function FindProxyForURL(url, host) {
  for (;;) {
    try {
      for (;;) {}
    } catch (e) {
    } finally {
      for (;;) {}
    }
  }
}
