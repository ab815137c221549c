// One typed entry of "what to try for this URL": the whole answer of a
// configuration source or a script, before it is narrowed to the single
// host and port that GetProxy hands out.
//
//   {ProxyKind::kHttp, "proxy.corp.example", 8080}  -> "PROXY proxy.corp.example:8080"
//   {ProxyKind::kHttps, "secure.example", 443}      -> "HTTPS secure.example:443"
//   {ProxyKind::kSocks5, "socks.example", 1080}     -> "SOCKS5 socks.example:1080"
//   {ProxyKind::kDirect, "", 0}                     -> "DIRECT"
//   {ProxyKind::kHttp, "2001:db8::1", 3128}         -> "PROXY [2001:db8::1]:3128"
#ifndef WAYPOST_CORE_PROXY_ENTRY_H_
#define WAYPOST_CORE_PROXY_ENTRY_H_

#include <string>
#include <vector>

#include "waypost/export.h"

namespace waypost {

enum class ProxyKind {
  kDirect,  // no proxy
  kHttp,    // an HTTP proxy spoken to in plain text
  kHttps,   // an HTTP proxy spoken to over TLS
  kSocks4,
  kSocks5,
};

struct ProxyEntry {
  ProxyKind kind = ProxyKind::kDirect;
  std::string host;  // empty for kDirect; an IPv6 literal without brackets
  int port = 0;      // 1-65535 for a proxy, 0 for kDirect

  bool operator==(const ProxyEntry& o) const { return kind == o.kind && host == o.host && port == o.port; }
  bool operator!=(const ProxyEntry& o) const { return !(*this == o); }
};

using ProxyEntryList = std::vector<ProxyEntry>;

// The entry in PAC words, as `waypost detect --all` prints it (see the
// examples above); IPv6 literals get their brackets back.
WAYPOST_EXPORT std::string FormatProxyEntry(const ProxyEntry& entry);

}  // namespace waypost

#endif  // WAYPOST_CORE_PROXY_ENTRY_H_
