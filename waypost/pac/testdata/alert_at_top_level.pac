// Announces each run of its top level, so a test can count the runs.
Waypost_Alert("script ran");
function FindProxyForURL(url, host) {
  return "PROXY kept.example:8080";
}
