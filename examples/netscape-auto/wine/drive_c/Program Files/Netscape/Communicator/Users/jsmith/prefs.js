// Netscape User Preferences
// This is a generated file!  Do not edit.

user_pref("browser.startup.homepage", "http://intranet.corp.example/");
user_pref("mail.identity.useremail", "jsmith@corp.example");
user_pref("network.proxy.autoconfig_url", "127.0.0.1:8631/netscape-auto/proxy.pac");
user_pref("network.proxy.type", 2);
