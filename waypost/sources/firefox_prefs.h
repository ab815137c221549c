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
// Preference files are read with Firefox's own grammar (firefox_pref_grammar.h).
// A value of the wrong type (a port written as a string) is ignored, as
// Firefox ignores it. What the settings say for a URL is firefox_decision.h.
#ifndef WAYPOST_SOURCES_FIREFOX_PREFS_H_
#define WAYPOST_SOURCES_FIREFOX_PREFS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/sources/firefox_pref_grammar.h"
#include "waypost/sources/firefox_profile.h"

namespace waypost {
class Diagnostics;
class Environment;
class FileSystem;
}  // namespace waypost

namespace waypost::sources {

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

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_FIREFOX_PREFS_H_
