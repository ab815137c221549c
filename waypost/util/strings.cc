#include "waypost/util/strings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "waypost/util/terminal_text.h"

namespace waypost {

int LeadingInt(const char* s) {
  if (s == nullptr) return 0;
  errno = 0;
  const long value = std::strtol(s, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

namespace {

// A diagnostic line is one line: a line end in it came from outside text
// (a setting, a file, a server) and is written out, so that it cannot forge
// the next line. `small` holds `n` formatted bytes; the result is `small` or
// `big`.
const char* OneLine(char* small, size_t n, std::string& big) {
  const std::string_view line(small, n);
  if (!HasLineEnd(line)) return small;
  big = EscapeLineEnds(line);
  return big.c_str();
}

// Names, keys and hosts compare the same in every locale.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(s[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

std::string_view TrimChars(std::string_view text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

void CopyCut(char* dest, int max_chars, const char* src, size_t len) {
  if (dest == nullptr) return;
  const size_t limit = max_chars < 0 ? 0 : static_cast<size_t>(max_chars);
  const size_t n = len < limit ? len : limit;
  if (n > 0) std::memmove(dest, src, n);
  dest[n] = '\0';
}

std::string RedactCredentials(std::string_view text) {
  const size_t sep = text.find("://");
  const size_t start = sep == std::string_view::npos ? 0 : sep + 3;
  // Not cut at the path: a password with an unencoded '/' or '#' would show.
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  return std::string(text.substr(0, start)) + std::string(text.substr(at + 1));
}

const char* FormatLine(char (&small)[256], std::string& big, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0 || static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    if (n < 0) return nullptr;
    return OneLine(small, static_cast<size_t>(n), big);
  }
  big.assign(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  big.resize(static_cast<size_t>(n));
  if (HasLineEnd(big)) big = EscapeLineEnds(big);
  return big.c_str();
}

}  // namespace waypost
