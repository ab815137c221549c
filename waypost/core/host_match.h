// Small matchers the bypass lists share: IP literals and blocks, and
// wildcard patterns. Names are never resolved.
#ifndef WAYPOST_CORE_HOST_MATCH_H_
#define WAYPOST_CORE_HOST_MATCH_H_

#include <optional>
#include <string>
#include <string_view>

namespace waypost {

// A decimal number of at most five digits and at most `max`; nullopt for
// anything else ("", "+1", "08a", "70000" with max 65535).
std::optional<int> ParseDecimal(std::string_view s, int max);

// An IP literal (no brackets) into `bytes` (16 bytes room); the family
// (AF_INET, AF_INET6), or 0 when `text` is not one.
int ParseAddress(const std::string& text, unsigned char* bytes);

// Whether the first `bits` bits of `a` and `b` are equal.
bool PrefixEqual(const unsigned char* a, const unsigned char* b, int bits);

// '*' matches any text (including none); everything else matches itself.
// With `question`, '?' matches any one character, as Chromium's patterns.
bool GlobMatch(std::string_view pattern, std::string_view text, bool question = false);

}  // namespace waypost

#endif  // WAYPOST_CORE_HOST_MATCH_H_
