// PAC words for typed entries: the form people read in diagnostics and on the
// command line.
#include "waypost/core/proxy_entry.h"

namespace waypost {

std::string FormatProxyEntry(const ProxyEntry& entry) {
  const char* keyword = "DIRECT";
  switch (entry.kind) {
    case ProxyKind::kDirect:
      return keyword;
    case ProxyKind::kHttp:
      keyword = "PROXY";
      break;
    case ProxyKind::kHttps:
      keyword = "HTTPS";
      break;
    case ProxyKind::kSocks4:
      keyword = "SOCKS4";
      break;
    case ProxyKind::kSocks5:
      keyword = "SOCKS5";
      break;
  }
  const bool ipv6 = entry.host.find(':') != std::string::npos;
  std::string out = keyword;
  out += ' ';
  if (ipv6) out += '[';
  out += entry.host;
  if (ipv6) out += ']';
  out += ':';
  out += std::to_string(entry.port);
  return out;
}

}  // namespace waypost
