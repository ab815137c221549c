// ParseHttpStatus. The chunk is copied and lower-cased whole, and the two
// tokens are taken as long as they are, so no input size overruns anything.
#include "waypost/debugtool/http_status.h"

#include <strings.h>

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

namespace waypost {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

ProxyAnswer ReadProxyAnswer(std::string_view answer) {
  ProxyAnswer out;
  const size_t headEnd = answer.find("\r\n\r\n");
  std::string_view head = answer.substr(0, headEnd == std::string_view::npos ? answer.size() : headEnd);
  bool first = true;
  // HTTP/1.0 closes after each answer unless it says it keeps the connection.
  bool http10 = false;
  bool keepAlive = false;
  while (!head.empty()) {
    const size_t end = head.find('\n');
    const std::string_view line = Trim(head.substr(0, end));
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (first) {
      first = false;
      // "HTTP/1.1 407 Proxy Authentication Required"
      if (!StartsWithNoCase(line, "HTTP/")) return out;
      http10 = StartsWithNoCase(line, "HTTP/1.0");
      const size_t blank = line.find(' ');
      if (blank == std::string_view::npos) return out;
      int code = 0;
      size_t i = blank + 1;
      for (int digits = 0; i < line.size() && digits < 3 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        code = code * 10 + (line[i] - '0');
      }
      out.status = code;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (name.size() == 18 && StartsWithNoCase(name, "proxy-authenticate")) {
      const size_t blank = value.find(' ');
      ProxyChallenge c;
      c.scheme = std::string(value.substr(0, blank));
      if (blank != std::string_view::npos) c.data = std::string(Trim(value.substr(blank + 1)));
      if (!c.scheme.empty()) out.challenges.push_back(std::move(c));
    } else if ((name.size() == 10 && StartsWithNoCase(name, "connection")) ||
               (name.size() == 16 && StartsWithNoCase(name, "proxy-connection"))) {
      if (StartsWithNoCase(value, "close")) out.closes = true;
      if (StartsWithNoCase(value, "keep-alive")) keepAlive = true;
    }
  }
  if (http10 && !keepAlive) out.closes = true;
  return out;
}

}  // namespace waypost
