// The NTLM version 1 hashes and responses ([MS-NLMP] LMOWFv1, NTOWFv1 and
// DESL), kept apart from the message layout so that they can be checked
// against published intermediate values.
#ifndef WAYPOST_AUTH_NTLM_CRYPTO_H_
#define WAYPOST_AUTH_NTLM_CRYPTO_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace waypost::auth {

using NtlmHash = std::array<std::uint8_t, 16>;
using NtlmChallenge = std::array<std::uint8_t, 8>;
using NtlmResponse = std::array<std::uint8_t, 24>;

// The LM hash: the first 14 bytes of the password, ASCII letters upper-cased
// and zero-filled to 14, as two DES keys that encrypt "KGS!@#$%".
//   "" -> aad3b435b51404eeaad3b435b51404ee
NtlmHash LmHash(std::string_view password);

// The NT hash: MD4 of the whole password with each byte followed by a zero
// byte (8-bit characters widened to UTF-16LE).
//   "" -> 31d6cfe0d16ae931b73c59d7e0c089c0
NtlmHash NtHash(std::string_view password);

// The 24-byte response: the challenge encrypted with the three DES keys made
// from the hash followed by five zero bytes.
NtlmResponse ChallengeResponse(const NtlmHash& hash, const NtlmChallenge& challenge);

}  // namespace waypost::auth

#endif  // WAYPOST_AUTH_NTLM_CRYPTO_H_
