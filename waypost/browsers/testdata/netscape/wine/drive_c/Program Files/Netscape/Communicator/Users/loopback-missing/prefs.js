// Netscape User Preferences
// This is a generated file!  Do not edit.

user_pref("network.proxy.autoconfig_url", "http://${PAC_SERVER}/missing.pac");
user_pref("network.proxy.type", 2);
