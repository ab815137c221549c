// Small string helpers shared by the readers.
#ifndef WAYPOST_UTIL_STRINGS_H_
#define WAYPOST_UTIL_STRINGS_H_

#include <cstddef>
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

}  // namespace waypost

#endif  // WAYPOST_UTIL_STRINGS_H_
