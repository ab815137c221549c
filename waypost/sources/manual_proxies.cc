// Manual settings to an answer; see the table in the header.
#include "waypost/sources/manual_proxies.h"

#include "waypost/util/strings.h"

#include <cctype>

namespace waypost {

namespace {

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == ':';
}

}  // namespace

std::optional<ProxyEntry> ParseProxyText(std::string_view text, std::string* problem) {
  auto fail = [problem](const char* why) -> std::optional<ProxyEntry> {
    if (problem != nullptr) *problem = why;
    return std::nullopt;
  };
  text = TrimSpace(text);
  ProxyEntry entry;
  entry.kind = ProxyKind::kHttp;
  int defaultPort = 1080;
  const size_t sep = text.find("://");
  if (sep != std::string_view::npos) {
    const std::string scheme = AsciiLower(text.substr(0, sep));
    if (scheme == "http") {
      entry.kind = ProxyKind::kHttp;
    } else if (scheme == "https") {
      entry.kind = ProxyKind::kHttps;
      defaultPort = 443;
    } else if (scheme == "socks" || scheme == "socks5" || scheme == "socks5h") {
      entry.kind = ProxyKind::kSocks5;
    } else if (scheme == "socks4" || scheme == "socks4a") {
      entry.kind = ProxyKind::kSocks4;
    } else {
      return fail("unknown proxy scheme");
    }
    text.remove_prefix(sep + 3);
  }
  text = text.substr(0, text.find_first_of("/?#"));
  const size_t at = text.rfind('@');
  if (at != std::string_view::npos) text.remove_prefix(at + 1);

  std::string_view host;
  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return fail("unclosed '[' in the host");
    host = text.substr(1, close - 1);
    std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("text after the host");
      portText = after.substr(1);
    }
  } else {
    // "host port" (older KDE), "host:port", or a bare IPv6 literal.
    const size_t blank = text.find_first_of(" \t");
    const size_t colon = text.find(':');
    if (blank != std::string_view::npos) {
      host = text.substr(0, blank);
      portText = TrimSpace(text.substr(blank + 1));
    } else if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      host = text.substr(0, colon);
      portText = text.substr(colon + 1);
    } else {
      host = text;
    }
  }
  if (host.empty()) return fail("no host");
  for (char c : host) {
    if (!IsHostChar(c)) return fail("bad character in the host");
  }
  entry.host = std::string(host);
  entry.port = defaultPort;
  if (!portText.empty()) {
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9' || port > 65535) return fail("bad port");
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return fail("bad port");
    entry.port = port;
  }
  return entry;
}

}  // namespace waypost
