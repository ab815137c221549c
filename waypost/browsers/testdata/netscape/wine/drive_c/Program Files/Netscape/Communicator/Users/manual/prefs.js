// Netscape User Preferences
// This is a generated file!  Do not edit.

user_pref("browser.startup.homepage", "http://intranet.corp.lan/");
user_pref("network.proxy.http", "proxy.corp.lan");
user_pref("network.proxy.http_port", 8080);
user_pref("network.proxy.no_proxies_on", ".corp.lan, localhost");
user_pref("network.proxy.ssl", "secure-proxy.corp.lan");
user_pref("network.proxy.ssl_port", 8443);
user_pref("network.proxy.type", 1);
