// What the desktop's readers return: the proxy settings as the environment,
// GNOME and KDE hold them, before any browser has read them. No answer is
// made here; a reading (chromium_reading.h, firefox_reading.h,
// curl_reading.h) turns these into a decision, each by its own browser's
// rules, since the same settings mean different things to each.
#ifndef WAYPOST_SOURCES_DESKTOP_SETTINGS_H_
#define WAYPOST_SOURCES_DESKTOP_SETTINGS_H_

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace waypost {
class Environment;
struct SourceServices;
}  // namespace waypost

namespace waypost::sources {

// The proxy variables that are set, by their exact names (an empty value
// counts as set: readers differ on what it means).
struct EnvironmentSettings {
  std::map<std::string, std::string, std::less<>> values;

  EnvironmentSettings() = default;
  EnvironmentSettings(std::initializer_list<std::pair<const std::string, std::string>> set) : values(set) {}

  // The variable as named, or null.
  const std::string* Find(std::string_view name) const;
  // As base::Environment reads it in Chromium: the name, else the same name
  // in the other case ("http_proxy" then "HTTP_PROXY", "NO_PROXY" then
  // "no_proxy").
  const std::string* FindOtherCaseToo(std::string_view name) const;
  // As Firefox reads it: the name, else the name in upper case.
  const std::string* FindUpperCaseToo(std::string_view name) const;
};

// The proxy variables every reading looks at (both spellings), and `more`
// (KDE's ProxyType=4 names its own) in the spellings the readings try.
EnvironmentSettings ReadEnvironmentSettings(const Environment& env, const std::vector<std::string>& more = {});

// One child of org.gnome.system.proxy ("http", "https", "ftp", "socks").
struct GnomeHost {
  std::string host;  // as the host field holds it, trimmed
  int port = 0;
};

// org.gnome.system.proxy, key by key.
struct GnomeSettings {
  std::string mode;            // "none", "manual", "auto", or whatever is set
  std::string autoconfig_url;  // as written: a URL or a bare path
  GnomeHost http, https, ftp, socks;
  std::vector<std::string> ignore_hosts;
  bool use_same_proxy = true;  // the schema's default
};

// org.gnome.system.proxy through GSettings (`keyfile` empty: the default
// backend). Null when GIO or the schema is missing; `why` says which.
std::optional<GnomeSettings> ReadGnomeSettings(const std::string& keyfile, std::string* why);

// kioslaverc's [Proxy Settings] after KDE's cascade (kde_source.h), values
// with "[$e]" already expanded.
struct KdeSettings {
  std::map<std::string, std::string, std::less<>> values;
  std::string file;                // the file that decides most
  std::vector<std::string> under;  // the files read beneath it

  KdeSettings() = default;
  KdeSettings(std::initializer_list<std::pair<const std::string, std::string>> set) : values(set) {}

  const std::string* Find(std::string_view key) const;
};

// Which file is the user's: KDE's own rule ($XDG_CONFIG_HOME/kioslaverc), or
// Chromium's (~/.config/kioslaverc even where $XDG_CONFIG_HOME points
// elsewhere). $KDEHOME, when set, wins for both.
enum class KdeUserFile { kXdg, kHomeConfig };

// Null when no file of the cascade has [Proxy Settings]. `report`: write
// what was read (and what could not be) to the diagnostics.
std::optional<KdeSettings> ReadKdeSettings(SourceServices& services, bool report, KdeUserFile rule = KdeUserFile::kXdg);

// Which desktop keeps the session's settings, from XDG_CURRENT_DESKTOP.
enum class DesktopFamily { kOther, kGnome, kKde };

// Everything a reading may look at; a reader fills only what its reading
// needs (GNOME's settings are read only where GSettings would be).
struct DesktopSettings {
  DesktopFamily desktop = DesktopFamily::kOther;
  std::optional<GnomeSettings> gnome;
  std::optional<KdeSettings> kde;
  EnvironmentSettings environment;
};

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_DESKTOP_SETTINGS_H_
