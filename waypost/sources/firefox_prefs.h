// Firefox's proxy preferences, read in the order Firefox applies them:
//
//   built-in default    network.proxy.type 5 (system) on Linux, ports 0,
//                       socks_version 5
//   policy, unlocked    policies.json "Proxy" without "Locked": new defaults;
//                       any value the user set still wins
//   prefs.js            the profile's saved values (user_pref)
//   user.js             read after prefs.js, so its values win
//   policy, locked      "Proxy" with "Locked": true: its values, whatever
//                       the user set; the proxy preferences it does not
//                       name are locked at their defaults (all but
//                       allow_hijacking_localhost)
//
// policies.json is the first of /etc/firefox/policies/policies.json (under
// $WAYPOST_SYSROOT) and the install's distribution/policies.json; Firefox
// reads one file, not both.
//
// Preference files are read with Firefox's own grammar:
//   user_pref("network.proxy.http", "proxy.corp.example");   a user value
//   pref("network.proxy.type", 1);                           a default value,
//                                                            refused in prefs.js
//                                                            and user.js
//   'single quotes', "\"", "\\", "\n", "\x41", "\u00e9"      string escapes
//   // line, # line and /* block */ comments; a NUL ends the file
// A statement that does not parse is skipped up to its ';' with a line in
// the diagnostics; the rest of the file still counts. A value of the wrong
// type (a port written as a string) is ignored, as Firefox ignores it.
#ifndef WAYPOST_SOURCES_FIREFOX_PREFS_H_
#define WAYPOST_SOURCES_FIREFOX_PREFS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/sources/browser_decision.h"
#include "waypost/sources/firefox_profile.h"

namespace waypost {
class Diagnostics;
class Environment;
class FileSystem;
}  // namespace waypost

namespace waypost::sources {

struct UrlParts;

struct PrefValue {
  enum class Type { kString, kInt, kBool };
  Type type = Type::kString;
  std::string text;  // kString
  int number = 0;    // kInt
  bool flag = false; // kBool
  bool operator==(const PrefValue& o) const {
    return type == o.type && text == o.text && number == o.number && flag == o.flag;
  }
};

// One statement of a preference file.
struct ParsedPref {
  std::string name;
  PrefValue value;
  bool user = false;  // user_pref; pref and sticky_pref set defaults
  int line = 0;
};

struct ParsedPrefsFile {
  std::vector<ParsedPref> prefs;     // file order
  std::vector<std::string> errors;   // "line 3: <what>"
};
ParsedPrefsFile ParsePrefsText(std::string_view text);

// The proxy preferences after every layer, with where each came from.
struct FirefoxProxySettings {
  int type = 5;
  std::string http;
  int http_port = 0;
  std::string ssl;
  int ssl_port = 0;
  std::string socks;
  int socks_port = 0;
  int socks_version = 5;
  bool socks_remote_dns = false;
  std::string no_proxies_on;
  std::string autoconfig_url;
  bool allow_hijacking_localhost = false;
};

// The layers above, built up one file at a time (so each step can be tested
// and reported on its own).
class FirefoxPrefLayers {
 public:
  FirefoxPrefLayers();

  // A prefs.js or user.js: user values; pref() and sticky_pref() there are
  // skipped, as Firefox skips them in a user preference file.
  void AddPrefsFile(std::string_view text, const std::string& origin, Diagnostics& diagnostics);
  // The text of a policies.json; a malformed file or Proxy policy changes
  // nothing and says why.
  void AddPolicies(std::string_view text, const std::string& origin, Diagnostics& diagnostics);

  // The values Firefox would use; each one's origin goes to the diagnostics.
  FirefoxProxySettings Resolve(Diagnostics& diagnostics) const;

 private:
  struct Setting {
    PrefValue value;
    std::string origin;
  };
  void Set(std::map<std::string, Setting>& layer, const std::string& name, PrefValue value, const std::string& origin);
  std::optional<Setting> Effective(const std::string& name) const;
  // Whether a locked policy keeps the user's value of `name` out.
  bool LockedByPolicy(const std::string& name) const;

  std::map<std::string, Setting> m_defaults;
  std::map<std::string, Setting> m_user;
  std::map<std::string, Setting> m_locked;
  std::string m_lockedOrigin;  // the locked policy's file; empty: none
};

// Reads the profile's prefs.js and user.js and the policy file that applies to
// `profile`'s install, as described at the top.
FirefoxProxySettings ReadFirefoxProxySettings(const FirefoxProfile& profile, const Environment& env,
                                              const FileSystem& files, Diagnostics& diagnostics);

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

#endif  // WAYPOST_SOURCES_FIREFOX_PREFS_H_
