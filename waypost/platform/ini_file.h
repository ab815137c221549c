// Reading one value of an INI file, as Internet Explorer's administration
// (.ins) files are read.
//
//   [URL]
//   AutoConfigJSURL = "intranet/proxy.pac"   ; section and key in any case
//
// ReadIniString(path, "url", "autoconfigjsurl", "", 2047) gives
// "intranet/proxy.pac": section and key names compare without case, blanks
// around names and values are dropped, and one pair of matching quotes around
// a value is removed. Lines beginning with ';' or '#' are comments. The first
// section of a name and, inside it, the first line of a key count; later
// repeats are ignored.
#ifndef WAYPOST_PLATFORM_INI_FILE_H_
#define WAYPOST_PLATFORM_INI_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace waypost {

// The value of `key` in `section` of the INI file at `path`, cut to
// `max_chars` characters; `default_value` (also cut) when the file cannot be
// read or has no such section or key. An empty value ("Key=") is a value.
std::string ReadIniString(const char* path, std::string_view section, std::string_view key,
                          std::string_view default_value, size_t max_chars);

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_INI_FILE_H_
