// Secure sites go through the TLS inspection proxy; set by the desktop team.
user_pref("network.proxy.ssl", "secure-proxy.corp.example");
user_pref("network.proxy.ssl_port", 8443);
