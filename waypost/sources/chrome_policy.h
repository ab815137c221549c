// Chromium's and Chrome's proxy policy, read from the JSON files an
// administrator puts on the machine (under $WAYPOST_SYSROOT):
//
//   Chromium  /etc/chromium/policies/managed/*.json, then .../recommended/*.json
//   Chrome    /etc/opt/chrome/policies/managed/*.json, then .../recommended/*.json
//
// Within a folder the files are read in name order and a later file's policy
// replaces an earlier one's; a managed policy beats a recommended one. A file
// that is not a JSON object, or nests deeper than Chrome reads (200 levels),
// is skipped with a line in the diagnostics; trailing commas and comments are
// allowed, as Chrome's reader allows them.
//
// The proxy is one dictionary policy, ProxySettings, or the five deprecated
// top-level policies (ProxyMode, ProxyServerMode, ProxyServer, ProxyPacUrl,
// ProxyBypassList), which Chrome folds into one dictionary from the highest
// level that has any of them; ProxySettings wins unless the top-level ones
// come from a higher level.
//
//   ProxyMode          direct | auto_detect | pac_script | fixed_servers | system
//   ProxyServerMode    (when ProxyMode is absent) 0 direct, 1 auto_detect,
//                      2 ProxyServer or ProxyPacUrl, 3 system
//   pac_script         needs ProxyPacUrl; fixed_servers needs ProxyServer
//   ProxyPacUrl        pac_script only (and ProxyPacMandatory, a boolean:
//                      when true a script that fails to load or throws
//                      fails the request instead of going direct);
//                      ProxyServer and ProxyBypassList fixed_servers only
// Keys count by presence ("ProxyServer": "" is a server). A policy that
// fails these rules is not applied: the browser falls back to the system
// settings, as it does with no policy.
#ifndef WAYPOST_SOURCES_CHROME_POLICY_H_
#define WAYPOST_SOURCES_CHROME_POLICY_H_

#include <string>
#include <string_view>
#include <vector>

#include "waypost/core/decision.h"
#include "waypost/core/proxy_entry.h"

namespace waypost {
class Diagnostics;
class Environment;
class FileSystem;
}  // namespace waypost

namespace waypost::sources {

struct UrlParts;

enum class ChromeFlavor {
  kChromium,  // /etc/chromium
  kChrome,    // /etc/opt/chrome
  kEither,    // both, Chromium's folders first
};

struct ChromeProxyPolicy {
  enum class Mode { kNotSet, kDirect, kAutoDetect, kPacScript, kFixedServers, kSystem };
  Mode mode = Mode::kNotSet;
  std::string pac_url;
  bool pac_mandatory = false;  // ProxyPacMandatory
  std::string server;          // ProxyServer as written
  std::string bypass;          // ProxyBypassList as written
  std::string origin;          // the file (and level) it came from
};

// One policy file's proxy policies, for the merge (exposed for tests).
// `level` is "managed" or "recommended".
struct ChromePolicyFile {
  std::string path;
  std::string level;
  std::string text;
};

// The proxy policy that applies, from files already read in the order of the
// table above; kNotSet (with the reason in the diagnostics) when none or an
// invalid one.
ChromeProxyPolicy ResolveChromeProxyPolicy(const std::vector<ChromePolicyFile>& files, Diagnostics& diagnostics);

// Reads the policy folders of `flavor` and resolves them.
ChromeProxyPolicy ReadChromeProxyPolicy(ChromeFlavor flavor, const Environment& env, const FileSystem& files,
                                        Diagnostics& diagnostics);

// ProxyServer in Chrome's forms, each element "[scheme://]host[:port]" with
// the scheme's default port (http 80, https 443, socks4/socks5 1080):
//   "proxy:8080"                         every URL: PROXY proxy:8080
//   "http=p1:80;https=p2:443"            per URL scheme; others direct
//   "http=p1,direct://"                  a list: p1, then direct
//   "socks=s1:1080"                      SOCKS4 s1:1080 for schemes without
//                                        their own entry
//   "https=https://p2;socks=socks5://s"  HTTPS p2:443 for https, SOCKS5 s:1080
//                                        for the others
// Elements that cannot be read are dropped.
struct ChromeProxyRules {
  bool single = false;  // one list for every scheme
  ProxyEntryList all;   // single
  ProxyEntryList http;
  ProxyEntryList https;
  ProxyEntryList ftp;
  ProxyEntryList fallback;  // socks=
};
ChromeProxyRules ParseChromeProxyServer(std::string_view text);

// The proxies per URL scheme: a single list for every scheme; else each
// scheme's own, SOCKS for the others, and for ws and wss SOCKS, else
// https's, else http's. A scheme left without one goes direct.
ManualProxyRules ChromeManualRules(const ChromeProxyRules& rules);

// What the policy says, for any URL: the system settings for kNotSet and
// system, the bypass list with fixed servers. Loopback and link-local hosts
// go direct in every mode but direct, as Chrome checks them before a script,
// WPAD or the system settings (fixed servers through their list, where
// <-loopback> lifts the rule).
Decision DecideChrome(const ChromeProxyPolicy& policy);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_CHROME_POLICY_H_
