// What the desktop's settings say once one consumer has read them: data,
// made before any URL, script or network is looked at. A reading
// (chromium_reading.h, firefox_reading.h, curl_reading.h) makes one from the
// settings (desktop_settings.h); ResolveDesktopDecision answers a URL with it.
//
//   kind           means
//   kDirect        every URL goes direct
//   kWpad          the script is found by WPAD (wpad.h)
//   kScript        the script at `script` decides
//   kManual        the list for the URL's scheme (`by_scheme`, else `others`;
//                  no list: direct), unless `bypass` sends the URL direct
//   kUndetermined  the settings name nothing usable
// `origin` names the settings that decided ("GNOME", "KDE", "the
// environment") and `why` the rule the reading followed, for the diagnostics.
#ifndef WAYPOST_SOURCES_DESKTOP_DECISION_H_
#define WAYPOST_SOURCES_DESKTOP_DECISION_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "waypost/core/proxy_entry.h"
#include "waypost/core/proxy_source.h"
#include "waypost/sources/bypass_rules.h"

namespace waypost::sources {

// How a consumer reads a list of hosts that go direct.
//
//   style                 reads                 "example.com"                   also
//   kChromium             ProxyBypassRules      example.com only                '*' and '?' wildcards, CIDR,
//                                                                               <local>, loopback implied
//   kChromiumSuffix       the same, every name  example.com, notexample.com,
//                         rule made "*name"     www.example.com
//   kFirefoxEnvironment   Firefox's no_proxy    any host ending so,             ":port" entries, '*' alone;
//                                               notexample.com too              no CIDR
//   kFirefoxGnome         Firefox's             example.com only                "*suffix", CIDR
//                         ignore-hosts
//   kCurl                 curl's no_proxy       example.com, www.example.com,   '*' alone, CIDR; entries apart
//                                               not notexample.com              by commas; no ports, no '*.'
enum class BypassStyle { kChromium, kChromiumSuffix, kFirefoxEnvironment, kFirefoxGnome, kCurl };

struct BypassList {
  BypassStyle style = BypassStyle::kCurl;
  // As the settings hold them: one entry each, or (kFirefoxEnvironment,
  // kCurl) the variable's whole value as one text.
  std::vector<std::string> entries;
  bool reversed = false;  // KDE's ReversedException: only the listed hosts use the proxy

  // Whether `url` goes direct; `why` (when not null) says which entry decided.
  bool SendsDirect(const UrlParts& url, std::string* why) const;
};

// What a manual decision does for one scheme.
struct Route {
  enum class Kind {
    kList,      // `list`, unless the bypass list sends the URL direct (no list: direct)
    kHandOver,  // the bypass list, then `otherwise`: these settings named a
                // proxy for the scheme that the consumer cannot use
    kNotMine,   // `otherwise` alone: these settings say nothing for the scheme
  };
  Kind kind = Kind::kList;
  ProxyEntryList list;
};

struct DesktopDecision {
  enum class Kind { kDirect, kWpad, kScript, kManual, kUndetermined };
  Kind kind = Kind::kUndetermined;
  std::string script;                      // kScript
  std::map<std::string, Route> by_scheme;  // kManual, by lower-case URL scheme
  Route others;                            // kManual: the schemes not in by_scheme
  BypassList bypass;                       // kManual
  // kManual: what decides where a route hands over (null: direct).
  std::shared_ptr<const DesktopDecision> otherwise;
  std::string origin;
  std::string why;

  static DesktopDecision Direct(std::string origin, std::string why);
  static DesktopDecision Wpad(std::string origin, std::string why);
  static DesktopDecision Script(std::string url, std::string origin, std::string why);
  static DesktopDecision Undetermined(std::string origin, std::string why);
};

// The decision in one line, for tests and the diagnostics:
//   "direct", "wpad", "script http://wpad/proxy.pac", "undetermined",
//   "manual http=PROXY p:3128 https=- others=SOCKS5 s:1080 bypass=chromium[a,b]
//    otherwise=(direct)"
// where "-" is an empty list, "hand-over" and "not-mine" the other routes.
std::string Describe(const DesktopDecision& decision);

// The answer for `request`: the script or WPAD run, the list's first entry
// handed out when GetProxy can use it (an HTTP proxy), else undetermined
// with the list kept. `who` starts the diagnostics lines.
ProxyAnswer ResolveDesktopDecision(const char* who, const DesktopDecision& decision, const ProxyRequest& request,
                                   SourceServices& services);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_DESKTOP_DECISION_H_
