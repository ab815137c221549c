// Alerts in a loop: one long alert, then many short ones, in every call.
function FindProxyForURL(url, host) {
  alert("\u00e9".repeat(3000));
  for (var i = 1; i < 1000; i++) alert("alert " + i);
  return "DIRECT";
}
