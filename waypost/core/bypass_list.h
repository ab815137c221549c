// The two exclusion lists of the Windows-era browsers as pure matchers: a
// host and a list in, the entry that matched (if any) out. No detector, no
// registry, no diagnostics: the readers' members report what these return.
//
// Internet Explorer's ProxyOverride and Mozilla's no_proxies_on
// (FindExclusion). Entries are separated by ';' or ','; blanks around an
// entry are dropped, then one leading and one trailing '*'; the rest is
// looked for in the host, case counting:
//   "*.beta.gamma; <local>"   alpha.beta.gamma -> entry ".beta.gamma"
//                             intranet         -> <local> (no dot in host)
//                             beta.gamma       -> no match
//   "beta.gamma"              notbeta.gamma.delta -> entry "beta.gamma"
//   "corp.lan ; x"            wiki.corp.lan    -> entry "corp.lan" (blank dropped)
//   "192.168.*.5"             192.168.1.5      -> no match (inner '*' is literal)
//   "*" or ""                 anything         -> no match
// An entry that contains "<local>" anywhere stands for <local>. A host the
// caller had to cut short (`hostCut`) is never a plain local name: the dot
// may have been in the part cut off.
//
// Netscape's no_proxies_on (FindNoProxyEntry), the test behind _useProxy:
// the host is the text after "://" up to '/' or ':', cut at 199 characters;
// it matches when the whole list contains the host, or when an entry (cut at
// ',' and then, separately, at ';', leading blanks dropped, trailing blanks
// kept) occurs in the host:
//   ".corp.lan"                  http://intranet.corp.lan/ -> entry ".corp.lan"
//   "myhost.corp.lan"            http://host/x             -> the host "host"
//   "alpha.corp.lan;beta.corp.lan"  http://www.beta.corp.lan/ -> "beta.corp.lan"
//   ".corp.lan ,b.lan"           http://a.corp.lan/        -> no match (blank kept)
#ifndef WAYPOST_CORE_BYPASS_LIST_H_
#define WAYPOST_CORE_BYPASS_LIST_H_

#include <optional>
#include <string>
#include <string_view>

namespace waypost {

struct ExclusionMatch {
  bool local = false;  // matched through "<local>"
  std::string entry;   // the entry as compared (blanks and end stars dropped); "" for <local>
};

// The first entry of an Internet Explorer / Mozilla exclusion list that
// `host` matches, in list order; nothing when none does.
[[nodiscard]] std::optional<ExclusionMatch> FindExclusion(std::string_view host, std::string_view list,
                                                          bool hostCut = false);

// The host Netscape's exclusion test compares: after "://", up to '/' or ':'
// (or the end), at most 199 characters; "" when the URL has none.
//   "http://proxyhost:8080/x" -> "proxyhost"      "www.example.com/x" -> ""
[[nodiscard]] std::string NetscapeUrlHost(std::string_view url);

// What makes Netscape bypass its proxy for `host` (from NetscapeUrlHost):
// the host itself when the list contains it, else the first entry found in
// the host. Nothing when the proxy is used. An empty host never matches.
[[nodiscard]] std::optional<std::string> FindNoProxyEntry(std::string_view host, std::string_view list);

}  // namespace waypost

#endif  // WAYPOST_CORE_BYPASS_LIST_H_
