// ParseHttpStatus. The chunk is copied and lower-cased whole, and the two
// tokens are taken as long as they are, so no input size overruns anything.
#include "waypost/debugtool/http_status.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsBlank(char c) {
  // The separators of scanf's %s.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next blank-separated token of `s` from `*at`; empty when none is left.
std::string NextToken(const std::string& s, size_t* at) {
  size_t i = *at;
  while (i < s.size() && IsBlank(s[i])) ++i;
  const size_t start = i;
  while (i < s.size() && !IsBlank(s[i])) ++i;
  *at = i;
  return s.substr(start, i - start);
}

// The leading integer of `token` as %d reads it (optional sign, digits),
// clamped to int; false when there are no digits.
bool LeadingNumber(const std::string& token, int* number) {
  const char* p = token.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(p, &end, 10);
  if (end == p) return false;
  // strtol also skips blanks, but a token has none.
  if (value > INT_MAX) {
    *number = INT_MAX;
  } else if (value < INT_MIN) {
    *number = INT_MIN;
  } else {
    *number = static_cast<int>(value);
  }
  return true;
}

}  // namespace

int ParseHttpStatus(const char* text) {
  if (text == nullptr) return 0;
  const char* start = std::strstr(text, "HTTP");
  if (start == nullptr) start = std::strstr(text, "http");
  if (start == nullptr) return 0;

  std::string copy(start);
  for (char& c : copy) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  size_t at = 0;
  const std::string first = NextToken(copy, &at);
  const std::string second = NextToken(copy, &at);
  if (first.empty() || second.empty()) return 0;
  int code = 0;
  if (!LeadingNumber(second, &code)) return 0;
  if (code != 407 && code != 401) return code;

  const size_t header = copy.find(code == 407 ? "proxy-authenticate" : "www-authenticate");
  if (header == std::string::npos) return 403;
  const size_t colon = copy.find(':', header);
  if (colon == std::string::npos) return 403;
  if (copy.find("basic", colon) != std::string::npos || copy.find("ntlm", colon) != std::string::npos) return code;
  return 403;
}
