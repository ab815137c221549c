// The desktop's settings as Chromium without a proxy policy reads them
// (net/proxy_resolution/proxy_config_service_linux.cc): the desktop's own
// settings when the session is GNOME or KDE and they say something, else the
// environment.
//
// GNOME (GSettings)
//   none                 direct
//   auto                 the script at autoconfig-url; none: WPAD; a bare path
//                        or a file:// URL: direct (Chromium fetches no script
//                        from a file); not a URL: the environment
//   manual               http, https, ftp by the URL's scheme (ws as http, wss
//                        as https); a scheme without a proxy of its own takes
//                        the SOCKS one (SOCKS5; socks4:// in the host field:
//                        SOCKS4), else direct; only SOCKS set: SOCKS for all;
//                        nothing usable: the environment. use-same-proxy is
//                        never read. Port 0: the scheme's default (80, 1080).
//                        ignore-hosts as ProxyBypassRules: exact or wildcard
//   other                the environment
// KDE (kioslaverc, its cascade and $KDEHOME: kde_source.h)
//   ProxyType 0 / other  direct;  missing: the environment
//   1                    as GNOME's manual; "host port" read as host:port;
//                        NoProxyFor (commas or blanks) as wildcard suffixes:
//                        "example.com" is "*example.com"; ReversedException
//   2                    as GNOME's auto with "Proxy Config Script"
//   3                    WPAD
//   4                    as 1, each value naming a variable, tried in lower
//                        and upper case; an unset variable: no proxy
// The environment (each name in the case written, then the other case)
//   auto_proxy           set: its script (empty: WPAD)
//   all_proxy            one proxy for every scheme
//   http_proxy, https_proxy, ftp_proxy   per scheme, no fallback
//   SOCKS_SERVER         when none of the above: SOCKS5 (SOCKS_VERSION=4: SOCKS4)
//   no_proxy             as wildcard suffixes ("example.com" also matches
//                        "notexample.com"); alone: direct
// A proxy variable's scheme is dropped: every one is an HTTP proxy, port 80
// unless written. Nothing set anywhere: direct.
#ifndef WAYPOST_SOURCES_CHROMIUM_READING_H_
#define WAYPOST_SOURCES_CHROMIUM_READING_H_

#include <string>
#include <vector>

#include "waypost/core/decision.h"
#include "waypost/sources/desktop_settings.h"

namespace waypost::sources {

Decision ReadAsChromium(const DesktopSettings& settings);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_CHROMIUM_READING_H_
