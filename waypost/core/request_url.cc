// The request URL's one parse (see the header).
#include "waypost/core/request_url.h"

#include "waypost/core/host_match.h"
#include "waypost/util/strings.h"

namespace waypost {

int DefaultPortOfScheme(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

std::optional<UrlTarget> SplitUrl(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlTarget target;
  target.scheme = AsciiLower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  // The host a browser connects to, as the library's own URL reading has it:
  // for these schemes a backslash ends the host as '/' does, so that
  // "http://www.evil.example\.corp.example/" is never taken for a corp host.
  const bool special = target.scheme == "http" || target.scheme == "https" || target.scheme == "ws" ||
                       target.scheme == "wss" || target.scheme == "ftp";
  const size_t end = rest.find_first_of(special ? "/?#\\" : "/?#");
  target.backslash_cut = end != std::string_view::npos && rest[end] == '\\';
  rest = rest.substr(0, end);
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
    target.had_user_info = true;
  }
  std::string_view host;
  std::string_view portText;
  if (!rest.empty() && rest.front() == '[') {
    target.bracketed = true;
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      portText = rest.substr(1);
    }
  } else {
    const size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) portText = rest.substr(colon + 1);
  }
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
    target.trailing_dot = true;
  }
  if (host.empty()) return std::nullopt;
  target.host = AsciiLower(host);
  target.port = DefaultPortOfScheme(target.scheme);
  if (!portText.empty()) {
    const std::optional<int> port = ParseDecimal(portText, 65535);
    if (!port) return std::nullopt;
    target.port = *port;
    target.explicit_port = true;
  }
  return target;
}

}  // namespace waypost
