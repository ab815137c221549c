// A proxy as the desktops and the environment write it, in the desktops' own
// reading (desktop_reading.h); each browser's reading has its own rules.
//
// Proxy texts (environment values, KDE entries), read by ParseProxyText:
//   "http://proxy.corp.example:3128/"  -> PROXY proxy.corp.example:3128
//   "proxy.corp.example:3128"          -> PROXY (no scheme: HTTP)
//   "proxy.corp.example 3128"          -> PROXY (older KDE writes a blank)
//   "https://secure.example"           -> HTTPS secure.example:443
//   "socks5h://s.example", "socks://s.example:1080" -> SOCKS5 s.example:1080
//   "socks4://s.example:1081", "socks4a://..."      -> SOCKS4
//   "http://user:secret@p.example:8080" -> PROXY p.example:8080 (user info dropped,
//                                          and never written to diagnostics)
//   "[2001:db8::1]:3128"                -> PROXY 2001:db8::1:3128
// Without a port, HTTP and SOCKS proxies take 1080 as curl does, HTTPS 443.
#ifndef WAYPOST_SOURCES_MANUAL_PROXIES_H_
#define WAYPOST_SOURCES_MANUAL_PROXIES_H_

#include <optional>
#include <string>
#include <string_view>

#include "waypost/core/proxy_entry.h"
#include "waypost/core/proxy_source.h"

namespace waypost {

// Reads one proxy text (see above). nullopt with `problem` set when the text
// names no usable proxy ("unknown scheme 'ftp'", "bad port").
[[nodiscard]] std::optional<ProxyEntry> ParseProxyText(std::string_view text, std::string* problem);

}  // namespace waypost

#endif  // WAYPOST_SOURCES_MANUAL_PROXIES_H_
