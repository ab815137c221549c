// Small string helpers shared by the readers.
#ifndef WAYPOST_UTIL_STRINGS_H_
#define WAYPOST_UTIL_STRINGS_H_

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace waypost {

// The decimal number at the start of `s`, as the C library's atoi reads it
// (leading blanks, an optional sign, digits; 0 when there are none), clamped
// to the range of int instead of overflowing. A null `s` gives 0.
int LeadingInt(const char* s);

// Whether `s` begins with `prefix`, ASCII letters compared without case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// Whether `a` and `b` are the same text, ASCII letters compared without case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Whether `text` ends with `suffix`, compared exactly.
bool EndsWith(std::string_view text, std::string_view suffix);

// `text` with ASCII letters in lower case; other bytes (UTF-8 included) as
// they are, whatever the process's locale.
//   "WPAD.Corp.Example" -> "wpad.corp.example"
std::string AsciiLower(std::string_view text);

// The blanks of the C locale's isspace: space, tab, CR, LF, VT, FF.
inline constexpr std::string_view kAsciiSpace = " \t\r\n\v\f";

// `text` without any of `chars` at either end; a view into `text`.
//   TrimChars("  a b \r", " \r") -> "a b";  TrimChars(" \t ", " \t") -> ""
std::string_view TrimChars(std::string_view text, std::string_view chars);

// `text` without blanks (kAsciiSpace) at either end.
inline std::string_view TrimSpace(std::string_view text) { return TrimChars(text, kAsciiSpace); }

// Copies at most `max_chars` characters of `src` (its first `len`) into `dest`
// and terminates it; `dest` holds max_chars + 1 bytes. A negative max_chars
// is taken as 0.
void CopyCut(char* dest, int max_chars, const char* src, size_t len);

// A proxy text or URL as diagnostics may show it: everything between the
// scheme and the last '@' removed, since a password may hold '/', '?' or
// '#' unencoded. One rule for every place a configured proxy or script URL
// is shown; an '@' further on (in a path or query) cuts more than the
// credentials, never less.
//   "http://user:secret@p.example:8080"     -> "http://p.example:8080"
//   "http://user:se#cr/et@p.example/p.pac"  -> "http://p.example/p.pac"
//   "user:secret@p.example:8080"            -> "p.example:8080"
std::string RedactCredentials(std::string_view text);

// Formats a diagnostic line: into `small` when it fits (most lines do, with
// no allocation), else whole into `big`. Returns the text, or null when the
// format fails. `args` is consumed. CR and LF that the arguments bring are
// written as \x0D and \x0A (EscapeLineEnds): one call, one line.
const char* FormatLine(char (&small)[256], std::string& big, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace waypost

#endif  // WAYPOST_UTIL_STRINGS_H_
