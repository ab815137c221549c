// Netscape User Preferences
// This is a generated file!  Do not edit.

user_pref("browser.startup.homepage", "http://intranet.corp.lan/");
user_pref("network.proxy.autoconfig_url", "wpad.corp.lan/proxy.pac");
user_pref("network.proxy.type", 2);
