// What one consumer makes of its proxy settings, before any URL is known: a
// decision is data. A reading (reading.h) turns settings into one; the
// resolver (detector/resolver.h) alone turns it into the ordered list for a
// URL: it applies the bypass rules, picks the scheme's proxy, runs the script
// or WPAD, and narrows the list to what GetProxy hands out.
//
//   kind           the resolver's list for a URL (after `bypass`)
//   kDirect        [DIRECT]
//   kDiscovery     what the script at http://wpad/wpad.dat says (wpad.h)
//   kScript        what the script at `script_url` says; `script_mandatory`:
//                  a script that cannot be fetched or run gives its failure,
//                  never a direct connection (Chromium's PAC mandatory)
//   kManual        `manual.ForScheme(scheme)` (the scheme's own proxies, else
//                  `manual.fallback`, else [DIRECT])
//   kSystem        the consumer hands over to the system settings (Firefox
//                  type 5, Chromium without policy); the source's system
//                  reading decides in its place
//   kUndetermined  nothing; `why` says what is missing
//
// Sample decisions, as a reading of GNOME might give them:
//   mode 'none'                          -> kDirect
//   mode 'auto', autoconfig-url ''       -> kDiscovery
//   mode 'auto', 'http://pac.corp/p.pac' -> kScript "http://pac.corp/p.pac"
//   mode 'manual', http proxy p:3128     -> kManual {http: [PROXY p:3128]}
//   no schema                            -> kUndetermined "no GNOME settings"
#ifndef WAYPOST_CORE_DECISION_H_
#define WAYPOST_CORE_DECISION_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/core/proxy_entry.h"
#include "waypost/export.h"

namespace waypost {

// One rule of a bypass list, already read the way its consumer reads the
// text: the reading chooses the kind, the resolver only matches. Names are
// lower case; `value` never holds the port or scheme.
//
//   kind        value            matches the host                 not
//   kAll        ""               every host
//   kExact      "example.com"    example.com                      www.example.com
//   kDomain     "example.com"    example.com, www.example.com     badexample.com
//   kSuffix     "example.com"    example.com, notexample.com      example.org
//   kPattern    "*.corp.*"       a.corp.example ('*' any run,     corp.example
//                                '?' one character)
//   kAddress    "10.0.0.0/8"     IP literals in the block         names (never resolved)
//   kLocal      ""               names without a dot (<local>)    a.b, IP literals
struct BypassRule {
  enum class Kind { kAll, kExact, kDomain, kSuffix, kPattern, kAddress, kLocal };
  Kind kind = Kind::kExact;
  std::string value;
  std::string scheme;  // "" any scheme, else only URLs of this scheme
  int port = 0;        // 0 any port, else only URLs to this port
  std::string text;    // the entry as written, for the diagnostics
  // Not for loopback and link-local hosts: the rule came before Chromium's
  // "<-loopback>", which a later rule overrides ("localhost;<-loopback>"
  // proxies localhost).
  bool except_loopback = false;

  bool operator==(const BypassRule& o) const {
    return kind == o.kind && value == o.value && scheme == o.scheme && port == o.port &&
           except_loopback == o.except_loopback;
  }
};

// Which loopback destinations go direct whatever the rules say.
enum class LoopbackRule {
  kProxied,          // none (curl, the Windows-era browsers)
  kDirect,           // localhost, *.localhost, 127.0.0.0/8, ::1 (Firefox)
  kDirectLinkLocal,  // the same plus 169.254.0.0/16 and fe80::/10 (Chromium)
};

struct BypassRules {
  std::vector<BypassRule> rules;
  LoopbackRule loopback = LoopbackRule::kProxied;
  // Only the URLs the rules match use the proxy (KDE's ReversedException).
  bool reversed = false;
  // The rules see the root's trailing dot as part of the name (Firefox,
  // Chromium): a "localhost" rule does not take "localhost.", <local> does
  // not take "intranet.". The loopback rule ignores the dot either way.
  bool trailing_dot_counts = false;
  // Name rules (exact, domain, suffix) never take an IP literal: Firefox
  // compares names only with names and addresses only with addresses.
  bool names_skip_addresses = false;

  bool empty() const { return rules.empty() && loopback == LoopbackRule::kProxied && !reversed; }
  bool operator==(const BypassRules& o) const {
    return rules == o.rules && loopback == o.loopback && reversed == o.reversed &&
           trailing_dot_counts == o.trailing_dot_counts && names_skip_addresses == o.names_skip_addresses;
  }
};

// The parts of a URL a bypass rule looks at (see request_url.h).
struct UrlTarget;

// Whether `target` goes direct under `bypass`; `why` (when non-null) names
// the rule that matched ("loopback" for the loopback rule). With `reversed`,
// true when no rule matches.
bool BypassesProxy(const BypassRules& bypass, const UrlTarget& target, std::string* why);

// Manual proxies per URL scheme, each an ordered list (most consumers name
// one proxy per scheme; a list keeps Chromium's "a;b" forms).
struct ManualProxyRules {
  ProxyEntryList http;
  ProxyEntryList https;
  ProxyEntryList ftp;
  ProxyEntryList ws;
  ProxyEntryList wss;
  // For a scheme without its own list: SOCKS (the desktops), all_proxy
  // (curl). Empty: such a scheme goes direct.
  ProxyEntryList fallback;

  // The list for a URL scheme ("http", "https", ...): its own, else the
  // fallback, else [DIRECT].
  ProxyEntryList ForScheme(std::string_view scheme) const;

  bool operator==(const ManualProxyRules& o) const {
    return http == o.http && https == o.https && ftp == o.ftp && ws == o.ws && wss == o.wss && fallback == o.fallback;
  }
};

struct Decision {
  enum class Kind { kDirect, kDiscovery, kScript, kManual, kSystem, kUndetermined };
  Kind kind = Kind::kUndetermined;
  std::string script_url;         // kScript: as configured (the resolver completes it)
  bool script_mandatory = false;  // kScript
  ManualProxyRules manual;        // kManual
  // Applied first, for every kind but kDirect and kUndetermined: Firefox
  // checks no_proxies_on before it asks a script, as the desktops do for
  // their manual proxies.
  BypassRules bypass;
  std::string why;  // one line for people: what in the settings decided

  static Decision Direct(std::string why);
  static Decision Discovery(std::string why);
  static Decision Script(std::string url, std::string why, bool mandatory = false);
  static Decision Manual(ManualProxyRules proxies, BypassRules bypass, std::string why);
  static Decision System(std::string why);
  static Decision Undetermined(std::string why);

  // Equal in what the resolver acts on (`why` is for people and not compared).
  bool operator==(const Decision& o) const {
    return kind == o.kind && script_url == o.script_url && script_mandatory == o.script_mandatory &&
           manual == o.manual && bypass == o.bypass;
  }
  bool operator!=(const Decision& o) const { return !(*this == o); }
};

// The kind as one lower-case word for listings and --json: "direct",
// "discovery", "script", "manual", "system", "undetermined".
WAYPOST_EXPORT const char* DecisionKindName(Decision::Kind kind);

// The decision in one line, for test failures and listings:
//   "direct"
//   "script http://pac.corp/p.pac (mandatory)"
//   "manual http=[PROXY p:3128] fallback=[SOCKS5 s:1080] bypass=[domain corp.example, local] loopback=direct"
WAYPOST_EXPORT std::string DescribeDecision(const Decision& decision);

}  // namespace waypost

#endif  // WAYPOST_CORE_DECISION_H_
