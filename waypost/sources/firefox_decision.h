// Firefox's reading of its own proxy preferences: what the settings after
// every layer (firefox_prefs.h) decide, for any URL.
#ifndef WAYPOST_SOURCES_FIREFOX_DECISION_H_
#define WAYPOST_SOURCES_FIREFOX_DECISION_H_

#include "waypost/core/decision.h"
#include "waypost/sources/firefox_prefs.h"

namespace waypost::sources {

// What the settings decide:
//   type 0, 3, unknown  direct
//   type 1              manual: http and ws use the http proxy, https and
//                       wss the ssl proxy, the others (and a scheme whose
//                       proxy is unset) the SOCKS proxy (version 4 unless
//                       socks_version is 5), else direct; a host without a
//                       port (0) is not used
//   type 2              the script at autoconfig_url (undetermined without)
//   type 4              discovery (WPAD)
//   type 5              the system settings
// For types 1, 2, 4 and 5 the bypass rules hold no_proxies_on and the
// loopback rule, as Firefox checks them before it asks a script or the
// system. UseHTTPProxyForAllProtocols in the policy fills the ssl proxy only.
Decision DecideFirefox(const FirefoxProxySettings& settings);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_FIREFOX_DECISION_H_
