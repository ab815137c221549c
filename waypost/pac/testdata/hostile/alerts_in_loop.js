// Alerts in a loop, each long: the diagnostics take the first few, cut.
function FindProxyForURL(url, host) {
  var text = "flood ".repeat(100000);
  for (var i = 0; i < 100000; i++) alert(text);
  return "DIRECT";
}
