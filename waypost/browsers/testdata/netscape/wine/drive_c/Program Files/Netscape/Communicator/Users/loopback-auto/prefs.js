// Netscape User Preferences
// This is a generated file!  Do not edit.

user_pref("network.proxy.autoconfig_url", "${PAC_SERVER}/proxy.pac");
user_pref("network.proxy.type", 2);
