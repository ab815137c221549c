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

// Copies at most `max_chars` characters of `src` (its first `len`) into `dest`
// and terminates it; `dest` holds max_chars + 1 bytes. A negative max_chars
// is taken as 0.
void CopyCut(char* dest, int max_chars, const char* src, size_t len);

// Formats a diagnostic line: into `small` when it fits (most lines do, with
// no allocation), else whole into `big`. Returns the text, or null when the
// format fails. `args` is consumed.
const char* FormatLine(char (&small)[256], std::string& big, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace waypost

#endif  // WAYPOST_UTIL_STRINGS_H_
