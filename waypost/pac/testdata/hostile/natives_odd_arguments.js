// The natives with odd arguments; the host name chooses the case. Each case
// notes what the natives answered in an alert, then answers DIRECT.
function note(what, value) { Waypost_Alert(what + "=" + value); }
var looping = { toString: function () { for (;;) {} } };
var huge = "h".repeat(1024 * 1024);  // a megabyte where a host name belongs
var many = [];
for (var i = 0; i < 50; i++) many.push("10.0.0." + i);
function FindProxyForURL(url, host) {
  if (host == "none") {
    Waypost_Alert();
    note("isInNet", Waypost_isInNet());
    Waypost_ResolveIP();  // fails the run: there is no name to resolve
  } else if (host == "fifty") {
    Waypost_Alert.apply(null, many);
    note("isInNet", Waypost_isInNet.apply(null, many));
    note("resolve", Waypost_ResolveIP.apply(null, many));
  } else if (host == "objects") {
    Waypost_Alert(looping);
    note("isInNet", Waypost_isInNet(looping, looping, looping));
    Waypost_ResolveIP(looping);  // not text: no name, the run fails
  } else if (host == "huge") {
    note("isInNet", Waypost_isInNet(huge, huge, huge));
    note("resolve", Waypost_ResolveIP(huge));
    Waypost_Alert(huge);
  } else if (host == "numbers") {
    Waypost_Alert(42);
    note("isInNet", Waypost_isInNet(10, 10, 255));
    Waypost_ResolveIP(12345);  // not text: no name, the run fails
  }
  return "DIRECT";
}
