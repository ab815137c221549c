// The one parse of the URL a request asks about, made once when the request
// comes in and carried in it (ProxyRequest::target): every reading, bypass
// list and scheme choice looks at these parts, never at the text again.
//
//   "https://User@WWW.Example.com.:8443/x" -> https, www.example.com, 8443 (trailing_dot)
//   "http://[2001:db8::1]/"                -> http, 2001:db8::1, 80 (bracketed)
//   "http://www.evil.example\.corp.example/" -> host www.evil.example (a backslash
//                                               ends the host of http, https, ws, wss,
//                                               ftp: backslash_cut)
//   "HTTP://host"                          -> http, host, 80
// The port defaults by scheme (http/ws 80, https/wss 443, ftp 21, else 0).
// What browsers read differently is kept as a flag, so a consumer that reads
// the URL its own way tests the flag instead of parsing again.
//
// The Windows-era readers keep ExtractHostname (host_extraction.h), whose
// results their callers rely on byte for byte.
#ifndef WAYPOST_CORE_REQUEST_URL_H_
#define WAYPOST_CORE_REQUEST_URL_H_

#include <optional>
#include <string>
#include <string_view>

namespace waypost {

struct UrlTarget {
  std::string scheme;  // lower case
  std::string host;    // lower case, no brackets, no trailing dot
  int port = 0;
  bool explicit_port = false;  // the URL named its port
  bool trailing_dot = false;   // the host ended in '.', dropped above
  bool bracketed = false;      // an IPv6 literal in brackets
  bool backslash_cut = false;  // a backslash ended the host
  bool had_user_info = false;  // "user@" (or "user:pass@") came before the host
};

// nullopt when `url` has no "scheme://" or no host, or a port that is not a
// number from 0 to 65535.
[[nodiscard]] std::optional<UrlTarget> SplitUrl(std::string_view url);

// The default port of a scheme (see above); 0 when it has none.
int DefaultPortOfScheme(std::string_view scheme);

}  // namespace waypost

#endif  // WAYPOST_CORE_REQUEST_URL_H_
