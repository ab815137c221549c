// NTLM (version 1) proxy authentication messages, as Base64 text: the
// negotiate message (type 1), the responses to a server's challenge (type 2),
// and the authenticate message (type 3).
//
//   createNegotiateMessage -> send -> challenge text
//   readChallengeMessage(challenge, password) -> lm, nt responses
//   createAuthenticateMessage(lm, nt) -> send
#ifndef WAYPOST_AUTH_NTLM_H_
#define WAYPOST_AUTH_NTLM_H_

#include "waypost/export.h"

class NTLMAuth {
 public:
  // `out` holds 4 * ceil((32 + W + D) / 3) + 1 bytes. Null names, and names
  // longer than 65535 bytes, write nothing (`outLength` included).
  WAYPOST_EXPORT static void createNegotiateMessage(char* out, int& outLength, const char* workstation,
                                                    const char* domain);
  // Writes 24 bytes into each response. `challengeLength` is not used: the
  // text is read up to its terminator. Null arguments write nothing.
  WAYPOST_EXPORT static void readChallengeMessage(const char* challenge, int challengeLength,
                                                  const char* password, unsigned char* lmResponse,
                                                  unsigned char* ntResponse);
  // `out` holds 4 * ceil((112 + D + U + W) / 3) + 1 bytes. Null arguments,
  // and names longer than 65535 bytes, write nothing (`outLength` included).
  WAYPOST_EXPORT static void createAuthenticateMessage(char* out, int& outLength, const char* domain,
                                                       const char* user, const char* workstation,
                                                       const unsigned char* const lmResponse,
                                                       const unsigned char* const ntResponse);
};

#endif  // WAYPOST_AUTH_NTLM_H_
