// Reads the text of one registry file into a RegistryTree.
//
// The first line tells the forms apart:
//   REGEDIT4                              8-bit text; hex(N) strings are 8-bit
//   Windows Registry Editor Version 5.00  UTF-16LE with a byte-order mark (as
//                                         regedit writes it) or UTF-8; hex(N)
//                                         strings are UTF-16LE
//   WINE REGISTRY Version 2               a Wine hive: keys relative to the
//                                         hive's root, strings with C escapes
// What is read:
//   [HKEY_CURRENT_USER\Software\X]     a key (HKCR, HKCU, HKLM and
//                                      HKEY_CURRENT_CONFIG also; a Wine hive's
//                                      keys are relative: [Software\\X] 1620000000)
//   [-HKEY_CURRENT_USER\Software\X]    deletes the key and all below it
//   "Name"="C:\\dir \"q\""             REG_SZ  C:\dir "q"
//   @="htmlfile"                       the default value
//   "On"=dword:00000001                REG_DWORD, four little-endian bytes
//   "B"=hex:01,02,\                    REG_BINARY; "\" continues on the next
//     03                               line, whose indentation is dropped
//   "P"=hex(2):25,00,00,00             REG_EXPAND_SZ; string types (1, 2, 7)
//                                      become 8-bit text ("%")
//   "Name"=-                           deletes the value
//   "X"=str(2):"%Path%\\x"             Wine's string form of types 2 and 7
// Strings are stored with their terminating NUL, as RegQueryValueExA hands
// them over; text from UTF-16 is converted to UTF-8.
//
// Nothing in a file can stop the reading: a line that cannot be read is
// skipped and named in a problem line, such as
//   "Registry: skipped line 12 of user.reg: the string has no closing quote".
#ifndef WAYPOST_PLATFORM_REG_FILE_PARSER_H_
#define WAYPOST_PLATFORM_REG_FILE_PARSER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/platform/registry_source.h"

namespace waypost {

class RegistryTree;

// Problem lines listed for one file at most; one more line counts the rest.
inline constexpr size_t kMaxProblemsPerFile = 20;

// Reads `bytes`, the content of the file called `fileName` (used only in the
// problem lines), into `tree`. A Wine hive goes under `mount` when given, else
// under the root that its ";; All keys relative to" line names (\\Machine is
// HKLM, \\User\\S-... is HKCU). A regedit export names its own roots and
// ignores `mount`. Returns the problems found, one line each.
std::vector<std::string> ParseRegistryFile(std::string_view bytes, std::string_view fileName,
                                           std::optional<RegistryRoot> mount, RegistryTree& tree);

// The root a name stands for, without case: HKEY_CLASSES_ROOT or HKCR,
// HKEY_CURRENT_USER or HKCU, HKEY_LOCAL_MACHINE or HKLM.
std::optional<RegistryRoot> ParseRootName(std::string_view name);

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_REG_FILE_PARSER_H_
