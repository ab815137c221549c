// The lists of hosts that go direct, as Firefox and Chromium read them. The
// two browsers disagree on almost every detail, so each has its own reader;
// both give the resolver's bypass rules (core/decision.h), which it matches
// against the request's one URL parse.
//
//                      Firefox no_proxies_on           Chromium ProxyBypassList
//   separators         ',' and blanks                  ',' and ';' (blanks trimmed)
//   "example.com"      that host and its subdomains,   exactly that host
//                      not "badexample.com"
//   ".example.com"     hosts ending ".example.com"     the same ("*.example.com")
//   "*.example.com"    the same as ".example.com"      wildcard; '*' and '?' anywhere,
//                                                      IP literals included ("10.*")
//   "host:8080"        that port only                  that port only
//   "http://host"      (not understood)                that scheme only
//   "10.0.0.0/8"       IP literals in the block        the same
//   "10.0.0.0/0"       dropped                         every IPv4 literal
//   "<local>"          hosts without a dot             hosts without a dot
//   localhost, *.localhost, 127/8, ::1 (names also with a trailing dot: "localhost.")
//                      never proxied (unless           never proxied, with 169.254/16 and
//                      allow_hijacking_localhost)      fe80::/10 (unless "<-loopback>", which
//                                                      also cancels earlier rules for them:
//                                                      "localhost;<-loopback>" proxies localhost)
//   "2.3.0.0/16:7777"  the block, on that port         (not understood)
//                      ("[abcd::1]/64:123" too)
//
// Names never resolve: an IP block matches only a URL written with an IP.
#ifndef WAYPOST_SOURCES_BYPASS_RULES_H_
#define WAYPOST_SOURCES_BYPASS_RULES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/core/decision.h"
#include "waypost/core/request_url.h"

namespace waypost::sources {

// A URL as the bypass lists see it.
//   "HTTP://User@WWW.Example.com:8080/x"  -> "http", "www.example.com", 8080
//   "https://[2001:DB8::1]/"              -> "https", "2001:db8::1", 443
//   "ftp://files.example"                 -> "ftp", "files.example", 21
// The port is the URL's own or its scheme's default (http/ws 80, https/wss
// 443, ftp 21), 0 when neither is known. Host and scheme are lower case.
struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;
};
UrlParts SplitUrl(std::string_view url);
// The parts of the request's one parse (core/request_url.h), which SplitUrl
// also uses wherever that parse reads the URL.
UrlParts PartsOf(const UrlTarget& target);

// An IP address as 16 bytes; IPv4 addresses are held IPv4-mapped
// (::ffff:a.b.c.d) so one comparison serves both families.
using IpBytes = std::array<uint8_t, 16>;
std::optional<IpBytes> ParseIp(std::string_view text);

// An address block, "10.0.0.0/8" or "fe80::/10"; a bare address is a block of
// one.
struct IpBlock {
  IpBytes base{};
  int bits = 128;
  bool Contains(const IpBytes& ip) const;
};
std::optional<IpBlock> ParseIpBlock(std::string_view text);

// Firefox's network.proxy.no_proxies_on as rules for the resolver;
// `allowHijackingLocalhost` is network.proxy.allow_hijacking_localhost:
// true lets loopback names and addresses go through the proxy.
BypassRules FirefoxBypassRules(std::string_view list, bool allowHijackingLocalhost = false);

// A list of hosts that go direct as Chromium's ProxyBypassRules reads it
// (entries apart by ',' or ';', blanks trimmed; "[scheme://]host[:port]",
// '*' and '?' wildcards, ".suffix", addresses and blocks, <local>); with
// `suffix`, as Chromium rewrites the environment's and KDE's lists: a name
// rule "example.com" becomes "*example.com". Loopback and link-local
// destinations always go direct, unless "<-loopback>" is listed.
BypassRules ChromiumBypassRules(const std::vector<std::string>& entries, bool suffix);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_BYPASS_RULES_H_
