// The NTLM hashes and responses ([MS-NLMP] LMOWFv1, NTOWFv1, DESL, NTOWFv2
// and the HMAC-MD5 the version 2 responses are made of), kept apart from
// the message layout so that they can be checked against published
// intermediate values. Each returns nothing when libcrypto cannot be loaded.
#ifndef WAYPOST_AUTH_NTLM_CRYPTO_H_
#define WAYPOST_AUTH_NTLM_CRYPTO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace waypost::auth {

using NtlmHash = std::array<std::uint8_t, 16>;
using NtlmChallenge = std::array<std::uint8_t, 8>;
using NtlmResponse = std::array<std::uint8_t, 24>;

// The LM hash: the first 14 bytes of the password, ASCII letters upper-cased
// and zero-filled to 14, as two DES keys that encrypt "KGS!@#$%".
//   "" -> aad3b435b51404eeaad3b435b51404ee
std::optional<NtlmHash> LmHash(std::string_view password);

// The NT hash: MD4 of the whole password with each byte followed by a zero
// byte (8-bit characters widened to UTF-16LE).
//   "" -> 31d6cfe0d16ae931b73c59d7e0c089c0
std::optional<NtlmHash> NtHash(std::string_view password);

// MD4 of bytes as they are: the NT hash of a password already in UTF-16LE.
std::optional<NtlmHash> Md4(const std::uint8_t* data, std::size_t length);

// The 24-byte response: the challenge encrypted with the three DES keys made
// from the hash followed by five zero bytes.
std::optional<NtlmResponse> ChallengeResponse(const NtlmHash& hash, const NtlmChallenge& challenge);

// HMAC-MD5 (RFC 2104) with a key of at most 64 bytes, over the
// concatenation of up to three pieces (an empty piece is skipped).
std::optional<NtlmHash> HmacMd5(const std::uint8_t* key, std::size_t keyLength, std::string_view a,
                                std::string_view b = {}, std::string_view c = {});

// NTOWFv2: HMAC-MD5 keyed with the NT hash over the upper-cased user name
// and the domain, both UTF-16LE (the caller upper-cases and encodes).
std::optional<NtlmHash> NtowfV2(const NtlmHash& ntHash, std::string_view userAndDomainUtf16);

// Overwrites memory that held key material, in a way the compiler keeps.
void Wipe(void* data, std::size_t length);

}  // namespace waypost::auth

#endif  // WAYPOST_AUTH_NTLM_CRYPTO_H_
