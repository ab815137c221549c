// The request text of the connection test and the proxy credential token.
// All texts grow as needed; nothing is cut.
#ifndef WAYPOST_DEBUGTOOL_TEST_REQUEST_H_
#define WAYPOST_DEBUGTOOL_TEST_REQUEST_H_

#include <string>
#include <string_view>

#include "waypost/export.h"

namespace waypost {

// Base64 of "user:password" for Basic proxy authentication; empty when
// `user` is empty, whatever the password. ("Aladdin", "open sesame") ->
// "QWxhZGRpbjpvcGVuIHNlc2FtZQ==" (RFC 7617 section 2).
WAYPOST_EXPORT std::string MakeCredentialToken(std::string_view user, std::string_view password);

// The request sent straight to the destination: "GET /a?b=1 HTTP/1.1",
// "Host: host", an empty line. A path that does not begin with '/' gets one
// ("" -> "/", "?q" -> "/?q").
WAYPOST_EXPORT std::string ComposeOriginRequest(std::string_view host, std::string_view path);

// The request sent to a proxy: the whole test URL as typed in the request
// line, then "Proxy-Authorization: Basic <token>" when the token is not
// empty, then "Host: host" and the empty line. The credentials are meant for
// the proxy alone, so no Authorization header (which the proxy would forward
// to the destination) is sent.
WAYPOST_EXPORT std::string ComposeProxyRequest(std::string_view testUrl, std::string_view token, std::string_view host);

// The same with "Proxy-Authorization: <scheme> <credentials>" when the
// credentials are not empty: ("http://h/", "NTLM", "TlRM...", "h") ->
// "GET http://h/ HTTP/1.1", "Proxy-Authorization: NTLM TlRM...", "Host: h".
WAYPOST_EXPORT std::string ComposeAuthorizedProxyRequest(std::string_view testUrl, std::string_view scheme,
                                                         std::string_view credentials, std::string_view host);

// Overwrites the whole buffer of `text` (a request or token that held a
// credential) in a way the compiler cannot drop, then empties it.
void WipeSecret(std::string& text);

}  // namespace waypost

#endif  // WAYPOST_DEBUGTOOL_TEST_REQUEST_H_
