// The status code of one chunk of an HTTP answer, as the connection test
// names its outcome.
#ifndef WAYPOST_DEBUGTOOL_HTTP_STATUS_H_
#define WAYPOST_DEBUGTOOL_HTTP_STATUS_H_

#include <string>
#include <string_view>
#include <vector>

#include "waypost/export.h"

// Finds "HTTP" (else "http") in `text` and reads the number in the second
// blank-separated token from there, after lower-casing the rest of the chunk.
// A 401 or 407 stays itself only when the matching challenge header
// ("www-authenticate" / "proxy-authenticate") is followed, anywhere after its
// colon up to the end of the chunk, by "basic" or "ntlm"; otherwise it
// becomes 403.
//   "HTTP/1.0 200 OK"                                          -> 200
//   "HTTP/1.1 407 ...\r\nProxy-Authenticate: NTLM\r\n"          -> 407
//   "HTTP/1.1 407 ...\r\nProxy-Authenticate: Negotiate\r\n"     -> 403
//   "<a href=\"http://x\">"                                     -> 0 (no number)
//   "no status here", null                                     -> 0
WAYPOST_EXPORT int ParseHttpStatus(const char* text);

namespace waypost {

// One challenge of a Proxy-Authenticate header: the scheme as sent and the
// text after it.
struct ProxyChallenge {
  std::string scheme;  // "NTLM", "Negotiate", "Basic", ...
  std::string data;    // "", "TlRMTVNTUAACAAAA...", "realm=\"corp\""
};

// The status line's code and every Proxy-Authenticate header of a whole
// answer's head, one challenge a header (as proxies send them), in order.
//   "HTTP/1.1 407 x\r\nProxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n\r\n"
//     -> 407, {Negotiate, ""}, {NTLM, ""}
//   "HTTP/1.1 200 OK\r\n\r\n" -> 200, none;  "garbage" -> 0, none
struct ProxyAnswer {
  int status{0};
  std::vector<ProxyChallenge> challenges;
  // "Connection: close" or "Proxy-Connection: close", or an HTTP/1.0 answer
  // that does not say "keep-alive".
  bool closes{false};
};
WAYPOST_EXPORT ProxyAnswer ReadProxyAnswer(std::string_view answer);

}  // namespace waypost

#endif  // WAYPOST_DEBUGTOOL_HTTP_STATUS_H_
