// The environment as curl reads it (lib/url.c, lib/noproxy.c): the reading
// of every program that leaves its proxy to libcurl, and so of the system
// settings when no browser is the default.
//
//   variable            read as
//   http_proxy          lower case only: HTTP_PROXY can come from a web
//                       server's "Proxy:" request header in CGI programs
//   https_proxy, ftp_proxy, ws_proxy, wss_proxy
//                       lower case, else upper case; ws without one takes
//                       http_proxy, wss https_proxy (then HTTPS_PROXY)
//   all_proxy           lower, else upper case: the schemes without their own
//   no_proxy            lower, else upper case (see below)
// A proxy's scheme: http (or none) an HTTP proxy, https an HTTPS one (port
// 443), socks4, socks4a and socks SOCKS4, socks5 and socks5h SOCKS5; without
// a port 1080. Any other scheme, or a text that is no URL, fails curl's
// transfer: the decision is undetermined (for every URL: a list cannot say
// "fail" for one scheme), and no_proxy's hosts still go direct, as curl reads
// no_proxy first. An empty variable counts as unset.
//
// no_proxy: '*' as the whole value is every host. Else entries apart by
// commas (blanks around them are allowed; a blank where a comma should be
// ends the list), each a name matched on a dot boundary ("example.com" is
// example.com and www.example.com, never notexample.com; a leading or
// trailing dot is ignored) or, for a URL written with an address, an address
// or a CIDR block. There are no wildcards ("*.example.com" matches nothing)
// and no ports: "host:8080" matches no host at all.
#ifndef WAYPOST_SOURCES_CURL_READING_H_
#define WAYPOST_SOURCES_CURL_READING_H_

#include <string_view>

#include "waypost/core/decision.h"
#include "waypost/sources/desktop_settings.h"

namespace waypost::sources {

// Reads settings.environment only.
Decision ReadAsCurl(const DesktopSettings& settings);

// no_proxy's value as curl reads it (see above).
BypassRules CurlBypassRules(std::string_view value);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_CURL_READING_H_
