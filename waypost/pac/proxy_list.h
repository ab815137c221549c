// Reading a proxy auto-config answer into proxy entries, as browsers read it,
// and handing an answer to a caller's buffer.
//
// An answer is a ';'-separated list of elements; each is a keyword (any case)
// as its first word and, for a proxy, one host and port:
//   "PROXY p1:3128"          -> HTTP proxy p1, 3128
//   "proxy p1"               -> HTTP proxy p1, 80 (keywords in any case)
//   "HTTPS secure.example"   -> HTTPS proxy, 443 by default
//   "SOCKS s:1080"           -> SOCKS4 (Chromium, and Firefox: "assume v4
//                               for 4x compat"; see ReadPacAnswer)
//   "SOCKS4 s", "SOCKS5 s"   -> SOCKS4 / SOCKS5, 1080 by default
//   "DIRECT"                 -> a direct connection
//   "PROXY [2001:db8::1]:3128" -> HTTP proxy 2001:db8::1, 3128
//   "PROXY http://p1:8080"   -> HTTP proxy p1, 8080 (a scheme that names the
//                               keyword's own kind is allowed)
//   "PROXY f\u00fcpy:85"      -> HTTP proxy xn--fpy-hoa, 85 (IDNA, as the
//                               browsers canonicalize hosts)
// Empty elements (a trailing ';', ";;") are skipped. Not understood, and
// skipped: an unknown keyword, a keyword that is not the first word
// ("SOCKS PROXY.corp.example" is a SOCKS entry, "HTTPPROXY p:1" nothing), a
// port outside 1-65535 or with other characters ("PROXY p:83616",
// "PROXY p:-5", "PROXY p:abc"), a host with blanks or a character no host
// holds ("PROXY %%"), a name IDNA refuses, "DIRECT" with more text, a scheme
// of another kind ("PROXY socks5://s:1").
#ifndef WAYPOST_PAC_PROXY_LIST_H_
#define WAYPOST_PAC_PROXY_LIST_H_

#include <string>
#include <string_view>
#include <vector>

#include "waypost/core/proxy_def.h"
#include "waypost/core/proxy_entry.h"
#include "waypost/util/vec.h"

class CWaypost;

namespace waypost::pac {

// An answer read whole: every entry understood, and the elements that were
// not (trimmed, in order) for the diagnostics.
struct PacAnswer {
  ProxyEntryList entries;
  std::vector<std::string> not_understood;
};

// Reads `answer` as described above. `plain_socks` is the kind the bare
// keyword "SOCKS" stands for: kSocks4 as Chromium, Firefox and Internet
// Explorer read it.
[[nodiscard]] PacAnswer ReadPacAnswer(std::string_view answer, ProxyKind plain_socks = ProxyKind::kSocks4);

// The entry a client that is handed one host and port and speaks plain HTTP
// to it can use: the first HTTP proxy or DIRECT entry. HTTPS proxies (which
// want TLS to the proxy) and SOCKS proxies are passed over. Null when there
// is none.
[[nodiscard]] const ProxyEntry* FirstHttpEntry(const ProxyEntryList& entries);

// "SOCKS s:1080; PROXY p:8080" -> "'SOCKS s:1080; PROXY p:8080'", with the
// elements not understood named: used in diagnostics.
std::string DescribeAnswer(std::string_view answer, const PacAnswer& read);

// Appends one entry per HTTP proxy or DIRECT element of `answer` (the only
// kinds a ProxyDefStruct can stand for without being taken for another):
// (host, port) for a proxy, ("", 0) for DIRECT. Returns 0 when it appended at
// least one entry; 1, with nothing appended, when no element was one of
// those.
//   "PROXY p1:3128; PROXY p2:8080; DIRECT" -> (p1, 3128), (p2, 8080), ("", 0)  0
//   "PROXY p1:3128;"                       -> (p1, 3128)                       0
//   "SOCKS s:1080; proxy p:8080"           -> (p, 8080)                        0
//   "SOCKS s:1080", "HTTPS h:443", ""      -> nothing                          1
[[nodiscard]] int AppendProxyEntries(std::string_view answer, Vec<ProxyDefStruct>& list);

// The whole typed answer of the script at `pacUrl` for `url`, through the
// detector's answer form (kept script, download, diagnostics as there), with
// no limit on the answer's length. Appends every entry understood and
// returns 0; when no element was understood, appends DIRECT (as every
// browser reads such an answer, named in a diagnostic) and returns 0;
// otherwise the answer form's code.
[[nodiscard]] int GetProxyEntriesFromPAC(CWaypost& detector, const char* url, const char* pacUrl,
                                         ProxyEntryList& entries, ProxyKind plain_socks = ProxyKind::kSocks4);

// Hands `answer` to a caller's buffer of *size bytes. Returns 0 with the
// answer and its terminator copied when both are given and it fits; else 1
// and nothing copied. Whenever `size` is given it is set to the length plus
// one: with a null buffer this is a size query.
[[nodiscard]] int CopyAnswer(std::string_view answer, char* buffer, int* size);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_PROXY_LIST_H_
