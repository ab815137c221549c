# Mozilla User Preferences

// 83616 would wrap to 18080 in 16 bits.
user_pref("network.proxy.http", "proxy.corp.lan");
user_pref("network.proxy.http_port", 83616);
user_pref("network.proxy.type", 1);
