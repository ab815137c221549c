// Manual proxy settings as the desktops and the environment keep them: a
// proxy per scheme, a SOCKS proxy (or curl's all_proxy) for the rest, and an
// exception list. One place decides what such settings say for a URL, so that
// GNOME, KDE and the environment agree:
//
//   URL scheme   tried in order
//   http         http, then the fallback (socks / all_proxy)
//   https        https, then http (GNOME, as Firefox reads it), then the fallback
//   ftp          ftp, then the fallback
//   ws           ws (curl's ws_proxy), then as http (Chromium and curl agree)
//   wss          wss (curl's wss_proxy), then as https
//   other        the fallback
//   none found   direct
// A URL in the exception list goes direct (with `reversed`, as KDE's
// "ReversedException" says, only the URLs in the list use the proxy).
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
#include "waypost/sources/no_proxy.h"

namespace waypost {

// Reads one proxy text (see above). nullopt with `problem` set when the text
// names no usable proxy ("unknown scheme 'ftp'", "bad port").
[[nodiscard]] std::optional<ProxyEntry> ParseProxyText(std::string_view text, std::string* problem);


struct ManualProxies {
  std::optional<ProxyEntry> http;
  std::optional<ProxyEntry> https;
  std::optional<ProxyEntry> ftp;
  std::optional<ProxyEntry> ws;        // the environment's ws_proxy; the desktops have none
  std::optional<ProxyEntry> wss;       // the environment's wss_proxy
  std::optional<ProxyEntry> fallback;  // SOCKS (desktops) or all_proxy (environment)
  bool https_uses_http = false;        // an https URL without https proxy takes the http one
  NoProxyRules exceptions;
  bool reversed = false;               // only the excepted URLs use the proxy
};

// What the settings say for `request` (see the table above). `who` starts
// every diagnostics line ("DetectKdeSettings").
ProxyAnswer DecideManual(const char* who, const ManualProxies& proxies, const ProxyRequest& request,
                         Diagnostics& diagnostics);

// The answer GetProxy gives for one found proxy: an HTTP or HTTPS proxy is
// answered (host cut to the request's host size); a SOCKS proxy alone is
// undetermined, with the entry kept for the whole list and a line naming it.
ProxyAnswer AnswerForEntry(const char* who, const ProxyEntry& entry, const ProxyRequest& request,
                           Diagnostics& diagnostics);

}  // namespace waypost

#endif  // WAYPOST_SOURCES_MANUAL_PROXIES_H_
