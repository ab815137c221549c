// Firefox's reading of its own proxy preferences: what the settings after
// every layer (firefox_prefs.h) say for a URL.
#ifndef WAYPOST_SOURCES_FIREFOX_DECISION_H_
#define WAYPOST_SOURCES_FIREFOX_DECISION_H_

#include "waypost/sources/browser_decision.h"
#include "waypost/sources/firefox_prefs.h"

namespace waypost::sources {

struct UrlParts;

// What the settings say for `url`:
//   type 0, 3, unknown  [DIRECT]
//   type 1              the URL's scheme's proxy (http and ws: http; https
//                       and wss: ssl), else the SOCKS proxy (version 4
//                       unless socks_version is 5), else direct; a host
//                       without a port (0) is not used
//   type 2              the script at autoconfig_url
//   type 4              WPAD
//   type 5              the system settings
// For types 1, 2, 4 and 5, hosts of no_proxies_on and loopback go direct
// first, as Firefox checks them before it asks a script or the system.
// UseHTTPProxyForAllProtocols in the policy fills the ssl proxy only.
BrowserDecision DecideFirefox(const FirefoxProxySettings& settings, const UrlParts& url);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_FIREFOX_DECISION_H_
