// IP literals, blocks and wildcard patterns for the bypass lists.
#include "waypost/core/host_match.h"

#include <arpa/inet.h>

#include <cstring>

namespace waypost {

std::optional<int> ParseDecimal(std::string_view s, int max) {
  // The length limit keeps n at or below 99999, so the sum cannot overflow before the check
  // against max.
  if (s.empty() || s.size() > 5) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}

int ParseAddress(const std::string& text, unsigned char* bytes) {
  // Only IPv6 text holds a ':'; an IPv4 result fills just the first 4 bytes.
  if (text.find(':') != std::string::npos) return inet_pton(AF_INET6, text.c_str(), bytes) == 1 ? AF_INET6 : 0;
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 ? AF_INET : 0;
}

bool PrefixEqual(const unsigned char* a, const unsigned char* b, int bits) {
  const int whole = bits / 8;
  if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0) return false;
  const int rest = bits % 8;
  // Stops before a[whole] is read: with 128 bits, whole is 16, one past an IPv6 address.
  if (rest == 0) return true;
  // For 20 bits, rest is 4 and the mask 0xf0.
  const unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

bool GlobMatch(std::string_view pattern, std::string_view text, bool question) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == text[t] || (question && pattern[p] == '?'))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest '*' takes one more character and matching resumes after it: "*ab"
      // on "aab" fails at the second 'a', then restarts there and matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace waypost
