// NTLM proxy authentication messages, as Base64 text: the negotiate message
// (type 1), the responses to a server's challenge (type 2), and the
// authenticate message (type 3).
//
// Version 1, names as 8-bit characters (announced as OEM, so that servers
// read them as such):
//   createNegotiateMessage -> send -> challenge text
//   readChallengeMessage(challenge, password) -> lm, nt responses
//   createAuthenticateMessage(lm, nt) -> send
//
// Version 2 ([MS-NLMP] NTLMv2 with a MIC), which current servers require;
// names UTF-8, sent as UTF-16LE:
//   createNegotiateMessageV2 -> send -> challenge text
//   createAuthenticateMessageV2(negotiate, challenge, names, password) -> send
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
  WAYPOST_EXPORT static void readChallengeMessage(const char* challenge, int challengeLength, const char* password,
                                                  unsigned char* lmResponse, unsigned char* ntResponse);
  // `out` holds 4 * ceil((112 + D + U + W) / 3) + 1 bytes. Null arguments,
  // and names longer than 65535 bytes, write nothing (`outLength` included).
  WAYPOST_EXPORT static void createAuthenticateMessage(char* out, int& outLength, const char* domain, const char* user,
                                                       const char* workstation, const unsigned char* const lmResponse,
                                                       const unsigned char* const ntResponse);

  // The negotiate message of a version 2 handshake (32 bytes, 44
  // characters). Writes its Base64 text, terminated, into `out` of `outSize`
  // bytes and returns the number of characters; writes nothing and returns
  // -45 (the size needed, negated) when `outSize` is smaller than 45.
  WAYPOST_EXPORT static int createNegotiateMessageV2(char* out, int outSize);
  // The authenticate message that answers `challenge` (the Base64 text of
  // the server's type 2 message) after `negotiate` (the Base64 text of the
  // type 1 message that was sent; the MIC covers both). The client challenge
  // comes from the system's random source and the time from its clock when
  // the server sends none. Returns the number of characters written into
  // `out`, terminated; -1, writing nothing, for a null argument, a challenge
  // that is no type 2 message or carries no target information (the server
  // then takes only version 1), names longer than 65535 bytes in UTF-16, or
  // no libcrypto; when `outSize` is too small, writes nothing and returns the
  // size needed, negated (always less than -1).
  WAYPOST_EXPORT static int createAuthenticateMessageV2(char* out, int outSize, const char* negotiate,
                                                        const char* challenge, const char* domain, const char* user,
                                                        const char* workstation, const char* password);
};

#endif  // WAYPOST_AUTH_NTLM_H_
