// Helpers the Netscape and Mozilla readers share beyond the detector's own
// members: path joining and the search for a profile's ".slt" folder.
#ifndef WAYPOST_BROWSERS_PREFS_FILE_H_
#define WAYPOST_BROWSERS_PREFS_FILE_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "waypost/util/text.h"

namespace waypost {
class Diagnostics;
class Environment;
}  // namespace waypost

namespace waypost::browsers {

// `left` and `right` joined with one '/'.
//   ("/home/u/.mozilla", "default") -> "/home/u/.mozilla/default"
std::string JoinPath(std::string_view left, std::string_view right);

// The name of the first entry of `folder` (file or folder) whose name ends in
// ".slt", ASCII case ignored as the Windows search ignores it; "first" is by
// byte order of the names, so the answer does not depend on the file system.
// Nothing when the folder cannot be read or holds no such entry.
std::optional<std::string> FirstSltEntry(const std::string& folder);

// Opens a preference file for reading. Only a regular file opens: a folder
// named prefs.js would read as an empty file (no settings, a direct
// connection), and a FIFO would block the detection; both are files that
// cannot be opened (nullptr, errno EISDIR or EINVAL).
FILE* OpenPrefsFile(const std::string& path);

// Whether anything (file or folder) exists at `path`.
bool PathExists(const std::string& path);

// The prefs.js of profile `profileName` below `profilesFolder`:
// <folder>/<profile>/<first .slt entry>/prefs.js. 1 with its path in
// `prefsPath`, else 0; either way the line that says so.
int GetFileInfo(const Text& profilesFolder, const Text& profileName, Text& prefsPath, Diagnostics& diagnostics);

// Mozilla's prefs.js: the profile of PROXY_BROWSER_USERNAME, else of USERNAME,
// else "Default User", else "default". 1 with its path, else 0 after the line
// that says how to choose a profile.
int GetPrefsFilePath(const Text& profilesFolder, Text& prefsPath, const Environment& env, Diagnostics& diagnostics);

// Netscape's exclusion test (rules in core/bypass_list.h): true when the
// proxy is used. A URL without a host is never proxied while a list is set;
// no URL at all is reported.
bool UseProxy(const char* url, const char* list, Diagnostics& diagnostics);

// Whether no_proxies_on of an open prefs.js bypasses the proxy for `url`
// (Internet Explorer's rules, core/host_extraction.h), with the line.
bool IsBypassedByPrefs(const char* url, FILE* file, Diagnostics& diagnostics);

}  // namespace waypost::browsers

#endif  // WAYPOST_BROWSERS_PREFS_FILE_H_
