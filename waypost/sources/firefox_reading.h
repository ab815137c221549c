// The desktop's settings as Firefox reads them when network.proxy.type is 5,
// "use system proxy settings" (toolkit/system/unixproxy/
// nsUnixSystemProxySettings.cpp, as Firefox ESR 153 answers). Firefox reads
// GSettings whatever the session is, KDE included, and never kioslaverc.
//
//   GSettings auto with a URL   the script (a file:// URL too); a bare path:
//                               direct (Firefox loads no script from it)
//   the environment             for a scheme it names a proxy for:
//                               <scheme>_proxy (ws: http_proxy, wss:
//                               https_proxy), else all_proxy, each in lower
//                               then upper case; no_proxy (plain suffixes,
//                               ":port", '*' alone, no blocks) sends the URL
//                               direct; only an http:// proxy counts (port
//                               80 unless written); any other hands over to
//                               GSettings
//   GSettings manual            ignore-hosts (exact, "*suffix", blocks) go
//                               direct; http: the http proxy; https: the
//                               https proxy, else the http one; then the
//                               SOCKS host, as SOCKS4; a port of 0 means
//                               that proxy is off
//   anything else               direct (auto without a URL included)
#ifndef WAYPOST_SOURCES_FIREFOX_READING_H_
#define WAYPOST_SOURCES_FIREFOX_READING_H_

#include "waypost/core/decision.h"
#include "waypost/sources/desktop_settings.h"

namespace waypost::sources {

// Reads settings.gnome (when set) and settings.environment; the desktop
// family plays no part. The environment and GSettings decide scheme by
// scheme, so each bypass rule is scoped to the schemes its settings decide.
Decision ReadAsFirefox(const DesktopSettings& settings);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_FIREFOX_READING_H_
