// Netscape User Preferences
// This is a generated file!  Do not edit.

user_pref("browser.startup.homepage", "http://intranet.corp.example/");
user_pref("mail.identity.useremail", "jsmith@corp.example");
user_pref("network.proxy.ftp", "proxy.corp.example");
user_pref("network.proxy.ftp_port", 8080);
user_pref("network.proxy.http", "proxy.corp.example");
user_pref("network.proxy.http_port", 8080);
user_pref("network.proxy.no_proxies_on", ".corp.example, localhost");
user_pref("network.proxy.ssl", "secure-proxy.corp.example");
user_pref("network.proxy.ssl_port", 8443);
user_pref("network.proxy.type", 1);
