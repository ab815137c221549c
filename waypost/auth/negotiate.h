// Negotiate proxy authentication (SPNEGO with Kerberos, RFC 4559) through
// MIT's GSS-API, as browsers speak it to corporate proxies. libgssapi_krb5 is
// loaded on the first handshake, so a host that never authenticates never
// maps it.
//
//   NegotiateAuth auth;
//   auth.Step("proxy.corp.example", "", &token, &error)   -> "YIIC..." for
//     "Proxy-Authorization: Negotiate YIIC..."
//   auth.Step(host, tokenFromThe407, &token, &error)      -> the next leg, if any
//
// The service is HTTP@<proxy host>. Credentials come from the user's ticket
// cache (KRB5CCNAME or the default), read at the first step of each
// handshake, so a ticket obtained after the process started is used.
// Credentials are never delegated to the proxy.
#ifndef WAYPOST_AUTH_NEGOTIATE_H_
#define WAYPOST_AUTH_NEGOTIATE_H_

#include <memory>
#include <string>

#include "waypost/export.h"

class WAYPOST_EXPORT NegotiateAuth {
 public:
  NegotiateAuth();
  ~NegotiateAuth();
  NegotiateAuth(const NegotiateAuth&) = delete;
  NegotiateAuth& operator=(const NegotiateAuth&) = delete;

  // One leg of the handshake with the proxy `host`. `serverToken` is the
  // Base64 text after "Negotiate " in the proxy's answer ("" for the first
  // leg). On success returns true with the Base64 token to send in `token`
  // ("" when the proxy's token completed the handshake). On failure returns
  // false and a line that names what is missing in `error`:
  //   "no Kerberos ticket (kinit first)[, ticket cache $KRB5CCNAME]: ..."
  //   "the KDC cannot be reached: ..."
  //   "the clocks of this machine and the KDC differ too much: ..."
  //   "the KDC knows no service HTTP/<host>: ..."
  //   "libgssapi_krb5.so.2 cannot be loaded: ..."
  bool Step(const std::string& host, const std::string& serverToken, std::string* token, std::string* error);

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

#endif  // WAYPOST_AUTH_NEGOTIATE_H_
