// See the header.
#include "waypost/sources/proxy_text.h"

#include <cctype>

#include "waypost/util/strings.h"

namespace waypost::sources {

std::optional<ProxyText> SplitProxyText(std::string_view text) {
  text = TrimSpace(text);
  ProxyText out;
  const size_t marker = text.find("://");
  if (marker != std::string_view::npos) {
    out.scheme = AsciiLower(text.substr(0, marker));
    text.remove_prefix(marker + 3);
  }
  text = text.substr(0, text.find_first_of("/?#"));
  const size_t at = text.rfind('@');
  if (at != std::string_view::npos) text.remove_prefix(at + 1);
  out.blank = text.find_first_of(" \t") != std::string_view::npos;
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (out.blank) {
    const size_t blank = text.find_first_of(" \t");
    host = text.substr(0, blank);
    port = TrimSpace(text.substr(blank + 1));
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' && c != ':') {
      return std::nullopt;
    }
  }
  out.host = std::string(host);
  if (!port.empty()) {
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9' || value > 65535) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    out.port = value;
  }
  return out;
}

}  // namespace waypost::sources
