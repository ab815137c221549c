// Which Firefox profile is the user's, found as Firefox finds it at start.
//
// Roots of profiles, each with its profiles.ini:
//   native   ~/.mozilla/firefox while it exists, else
//            $XDG_CONFIG_HOME/mozilla/firefox (~/.config/mozilla/firefox)
//   snap     ~/snap/firefox/common/.mozilla/firefox
//   flatpak  ~/.var/app/org.mozilla.firefox/.mozilla/firefox
// When several exist, the one of the desktop's default browser entry wins
// (firefox_firefox.desktop is the Snap, org.mozilla.firefox.desktop the
// Flatpak, any other Firefox entry the native one); else the first above.
//
// The default profile of a root, first rule that gives one:
//   1. the Default= of an [Install<hash>] section of profiles.ini, Locked=1
//      sections first (installs.ini's [<hash>] sections when profiles.ini has
//      no [General] Version: the layout of Firefox 67 and 68); the value must
//      name a profile's Path
//   2. the [Profile<n>] with Default=1
//   3. the only profile not named dev-edition-default
// A profile's Path is relative to the root with IsRelative=1, absolute with
// IsRelative=0 (without IsRelative: absolute when it starts with '/').
#ifndef WAYPOST_SOURCES_FIREFOX_PROFILE_H_
#define WAYPOST_SOURCES_FIREFOX_PROFILE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace waypost {
class Diagnostics;
class Environment;
class FileSystem;
}  // namespace waypost

namespace waypost::sources {

enum class FirefoxInstall { kNative, kSnap, kFlatpak };

// "native", "snap", "flatpak".
const char* FirefoxInstallName(FirefoxInstall install);

struct FirefoxRoot {
  FirefoxInstall install = FirefoxInstall::kNative;
  std::string path;
};

// The roots that exist for this user, in the order of the table above.
std::vector<FirefoxRoot> FindFirefoxRoots(const Environment& env, const FileSystem& files);

// The root to read: the one `desktopEntry` (the desktop's default browser
// entry, "" when unknown) names among `roots`, else the first. Nothing when
// `roots` is empty.
std::optional<FirefoxRoot> ChooseFirefoxRoot(const std::vector<FirefoxRoot>& roots, std::string_view desktopEntry,
                                             Diagnostics& diagnostics);

// An INI file as Firefox's own reader takes it: "[section]" lines, "key=value"
// lines (blanks around both trimmed), ';' and '#' comment lines, a UTF-8 BOM
// skipped; names compare exactly. Sections keep file order; a repeated key
// keeps its first value.
struct MozIniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  const std::string* Get(std::string_view key) const;
};
std::vector<MozIniSection> ParseMozIni(std::string_view text);

// The default profile's folder of `root` by the rules above; nothing (with
// the reason in the diagnostics) when profiles.ini is missing or names no
// default.
std::optional<std::string> FindDefaultFirefoxProfile(const std::string& root, const FileSystem& files,
                                                     Diagnostics& diagnostics);

struct FirefoxProfile {
  FirefoxInstall install = FirefoxInstall::kNative;
  std::string folder;
};

// The profile to read: `chosen` when not empty (a folder picked by hand, as
// `firefox --profile` takes it), else the default profile of the root
// ChooseFirefoxRoot picks.
std::optional<FirefoxProfile> LocateFirefoxProfile(const Environment& env, const FileSystem& files,
                                                   Diagnostics& diagnostics, std::string_view desktopEntry,
                                                   std::string_view chosen);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_FIREFOX_PROFILE_H_
