// Throws a value whose conversion to text never ends: the report must not
// run it.
function FindProxyForURL(url, host) {
  throw { toString: function () { for (;;) {} } };
}
