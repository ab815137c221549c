// NTLMv2 ([MS-NLMP] 3.3.2) as a client sends it to a proxy: the negotiate
// message, the server's challenge read with its target information, and
// the authenticate message with the NTLMv2 response and, when the server
// sent a timestamp, a MIC over the three messages.
//
// Randomness and time come in as arguments (the exported members in ntlm.h
// take them from the system), so the published examples can be replayed.
//
// Messages here are raw bytes in std::string; names are UTF-8 and go out as
// UTF-16LE when the server chose Unicode, as their bytes when it chose OEM.
#ifndef WAYPOST_AUTH_NTLM_V2_H_
#define WAYPOST_AUTH_NTLM_V2_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "waypost/auth/ntlm_crypto.h"

namespace waypost::auth {

// Negotiate flags, by [MS-NLMP] 2.2.2.5.
inline constexpr std::uint32_t kNtlmUnicode = 0x00000001;
inline constexpr std::uint32_t kNtlmOem = 0x00000002;
inline constexpr std::uint32_t kNtlmRequestTarget = 0x00000004;
inline constexpr std::uint32_t kNtlmNtlm = 0x00000200;
inline constexpr std::uint32_t kNtlmAlwaysSign = 0x00008000;
inline constexpr std::uint32_t kNtlmExtendedSessionSecurity = 0x00080000;
inline constexpr std::uint32_t kNtlmTargetInfo = 0x00800000;

// What a challenge message (type 2) carries for a version 2 answer.
struct NtlmChallengeMessage {
  std::uint32_t flags{0};
  NtlmChallenge serverChallenge{};
  // The AV pairs as sent, through MsvAvEOL; empty when the message has none.
  std::string targetInfo;
  // MsvAvTimestamp (a FILETIME), when the server sent one.
  std::optional<std::uint64_t> timestamp;
};

// Reads a type 2 message. Nothing when it is no challenge message, or its
// target information lies outside it or is not a well-formed AV pair list.
//   "NTLMSSP\0" 02000000 ... -> flags, challenge, target info
[[nodiscard]] std::optional<NtlmChallengeMessage> ReadNtlmChallenge(std::string_view message);

// The negotiate message of a version 2 handshake: 32 bytes, no names.
std::string NegotiateMessageV2();

// The user's names and password, UTF-8.
struct NtlmIdentity {
  std::string_view domain;
  std::string_view user;
  std::string_view workstation;
  std::string_view password;
};

// NTOWFv2 (= LMOWFv2) of an identity: the key every v2 response is made with.
[[nodiscard]] std::optional<NtlmHash> NtlmV2Key(const NtlmIdentity& identity);

// The responses of [MS-NLMP] 3.3.2 and the session base key. `avPairs` is
// the target information the client blob carries (already with the
// client's MsvAvFlags). The LMv2 response is 24 zero bytes when `zeroLm`.
struct NtlmV2Responses {
  std::string lm;  // 24 bytes
  std::string nt;  // NTProofStr (16 bytes) followed by the client blob
  NtlmHash sessionBaseKey{};
};
[[nodiscard]] std::optional<NtlmV2Responses> ComputeNtlmV2Responses(const NtlmHash& key,
                                                                    const NtlmChallenge& serverChallenge,
                                                                    const NtlmChallenge& clientChallenge,
                                                                    std::uint64_t time, std::string_view avPairs,
                                                                    bool zeroLm);

// The authenticate message answering `challenge` (the raw type 2 message)
// after `negotiate` (the raw type 1 message we sent). Nothing when the
// challenge cannot be read or carries no target information, a name is
// longer than 65535 bytes once encoded, or libcrypto is missing.
[[nodiscard]] std::optional<std::string> AuthenticateMessageV2(std::string_view negotiate, std::string_view challenge,
                                                               const NtlmIdentity& identity,
                                                               const NtlmChallenge& clientChallenge,
                                                               std::uint64_t nowFiletime);

// UTF-8 to UTF-16LE; a byte that is not part of valid UTF-8 stands for the
// code point of its value (as Latin-1), so no input is refused.
//   "A\xc3\xa9" -> 41 00 e9 00
std::string Utf8ToUtf16Le(std::string_view utf8);

}  // namespace waypost::auth

#endif  // WAYPOST_AUTH_NTLM_V2_H_
