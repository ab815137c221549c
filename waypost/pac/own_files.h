// Where this library's own files are, and whether one may be run as its code.
// Internal to pac/.
//
// The script engine module and the script runner live beside the library
// file. That file is found when the library is loaded, as the kernel names
// the mapping that holds this code (/proc/self/maps: an absolute path, what
// ever the dynamic linker was given), never later through the path the
// library was loaded by: loaded as "lib/libwaypost.so.1" (LD_LIBRARY_PATH=lib),
// a host that changed folder afterwards would find "lib/waypost/..." of its
// new folder, someone else's code.
//
//   OwnLibraryFolder()             -> "/usr/lib/x86_64-linux-gnu/" (ends in '/')
//   CodeFileProblem(module)        -> "" for root's 0644 file in root's 0755 folder
//   CodeFileProblem(planted)       -> "it is writable by others" for a 0666 file
#ifndef WAYPOST_PAC_OWN_FILES_H_
#define WAYPOST_PAC_OWN_FILES_H_

#include <string>

namespace waypost::pac {

// The folder of the file (shared library or program) that holds this code,
// found when it was loaded; "" when it could not be found.
const std::string& OwnLibraryFolder();

// Why `path` may not be loaded or run as this library's code, or "" when it
// may: it must be a regular file owned by root or by this user, in a folder
// of which the same holds, neither writable by others (a group that is
// root's or this user's own may write).
std::string CodeFileProblem(const std::string& path);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_OWN_FILES_H_
