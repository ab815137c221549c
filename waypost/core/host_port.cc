// The shared host-and-port reader. It is strict about the port (a number that
// cannot be a TCP port is never wrapped or clamped into one) and about the
// host's characters (a host reaches request lines and diagnostics), and
// lenient about what browsers and curl accept around them: a scheme, user
// information and a trailing path.
#include "waypost/core/host_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>

#include "waypost/platform/idna.h"
#include "waypost/util/strings.h"

namespace waypost {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) { return TrimChars(s, kBlanks); }

// RFC 3986 scheme: a letter, then letters, digits, '+', '-', '.'.
bool IsScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A host name or IPv4 address: no blanks, no control characters, none of the
// characters that delimit the other parts of a URL.
bool IsPlainHost(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
    if (c == '[' || c == ']' || c == '@' || c == '\\' || c == ':') return false;
  }
  return true;
}

bool IsIpv6Literal(std::string_view s) {
  // A zone ("fe80::1%eth0") is not part of the address inet_pton reads.
  const std::string address(s.substr(0, s.find('%')));
  if (address.empty()) return false;
  // inet_pton stops at a NUL: check every character it would not see.
  for (const char c : address) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  const std::string_view zone = s.size() > address.size() ? s.substr(address.size() + 1) : std::string_view();
  if (s.size() > address.size() && zone.empty()) return false;
  for (const char c : zone) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  }
  in6_addr unused{};
  return inet_pton(AF_INET6, address.c_str(), &unused) == 1;
}

}  // namespace

std::optional<int> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

std::optional<HostPort> ParseHostPort(std::string_view text) {
  HostPort out;
  std::string_view rest = Trim(text);

  const size_t schemeEnd = rest.find("://");
  if (schemeEnd != std::string_view::npos) {
    const std::string_view scheme = rest.substr(0, schemeEnd);
    if (!IsScheme(scheme)) return std::nullopt;
    for (const char c : scheme) out.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    rest.remove_prefix(schemeEnd + 3);
  }

  // The authority ends where a path, query or fragment starts.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view portText;
  bool hasPortSeparator = false;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view literal = authority.substr(1, close - 1);
    if (!IsIpv6Literal(literal)) return std::nullopt;
    out.host = std::string(literal);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      hasPortSeparator = true;
      portText = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos) {
      // Several colons and no brackets: only a bare IPv6 literal reads unambiguously.
      if (!IsIpv6Literal(authority)) return std::nullopt;
      out.host = std::string(authority);
      return out;
    }
    const std::string_view host = authority.substr(0, colon);
    if (!IsPlainHost(host)) return std::nullopt;
    out.host = std::string(host);
    if (colon != std::string_view::npos) {
      hasPortSeparator = true;
      portText = authority.substr(colon + 1);
    }
  }

  // "host:" names no port, as in a URL.
  if (hasPortSeparator && !portText.empty()) {
    const std::optional<int> port = ParsePort(portText);
    if (!port) return std::nullopt;
    out.port = *port;
  }
  return out;
}

std::optional<std::string> ProxyHostForWire(std::string_view host) {
  if (host.empty()) return std::nullopt;
  if (host.find(':') != std::string_view::npos) {
    // Only an IPv6 literal holds a ':'.
    in6_addr address{};
    const std::string text(host);
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
    return text;
  }
  std::optional<std::string> ascii = HostToAscii(host);
  if (!ascii) return std::nullopt;
  // The URL standard's forbidden host code points: a name with one of them
  // is no host a browser connects to.
  for (const char c : *ascii) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || std::strchr("#%/<>?@[\\]^|:", c) != nullptr) return std::nullopt;
  }
  return ascii;
}

}  // namespace waypost
