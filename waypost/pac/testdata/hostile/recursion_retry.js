// Catches "too much recursion" and recurses again from the same depth:
// each level doubles the work, so the call never ends.
function again() {
  try {
    again();
  } catch (e) {
    again();
  }
}
function FindProxyForURL(url, host) {
  again();
  return "DIRECT";
}
