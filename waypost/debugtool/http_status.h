// The status code of one chunk of an HTTP answer, as the connection test
// names its outcome.
#ifndef WAYPOST_DEBUGTOOL_HTTP_STATUS_H_
#define WAYPOST_DEBUGTOOL_HTTP_STATUS_H_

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

#endif  // WAYPOST_DEBUGTOOL_HTTP_STATUS_H_
