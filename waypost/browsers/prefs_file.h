// Helpers the Netscape and Mozilla readers share beyond the detector's own
// members: path joining and the search for a profile's ".slt" folder.
#ifndef WAYPOST_BROWSERS_PREFS_FILE_H_
#define WAYPOST_BROWSERS_PREFS_FILE_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace waypost::browsers

#endif  // WAYPOST_BROWSERS_PREFS_FILE_H_
