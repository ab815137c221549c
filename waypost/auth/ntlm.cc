// NTLM version 1 messages as a host sends them to a proxy: names as 8-bit
// characters, little-endian numbers, security buffers that describe the
// variable fields stored after the fixed part.
//
// The names are announced as OEM, in the negotiate message (Unicode is not
// offered, so the server's challenge chooses OEM) and in the authenticate
// message. Announcing Unicode while sending 8-bit names, as the older layout
// did, makes servers read the names as UTF-16: Samba refuses such a message
// with NT_STATUS_INVALID_PARAMETER. Sending UTF-16 instead would double the
// names' bytes, and callers size `out` from the names' 8-bit lengths.
//
// A security buffer holds a 16-bit length, so a name of more than 65535
// bytes cannot be described; such a call writes nothing rather than a
// message whose lengths disagree with its contents. Sizes are computed in
// size_t, so no name length can overflow them.
//
// The challenge comes from the network. It is decoded into a fixed buffer by
// the bounded decoder, and only its bytes 24 to 31 are read; whatever the
// server sends, nothing is read or written outside our buffers.
#include "waypost/auth/ntlm.h"

#include <sys/random.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/auth/base64.h"
#include "waypost/auth/ntlm_crypto.h"
#include "waypost/auth/ntlm_v2.h"

namespace {

using waypost::auth::NtlmChallenge;
using waypost::auth::NtlmResponse;

constexpr std::size_t kMaxNameLength = 0xFFFF;
constexpr std::size_t kResponseLength = 24;
constexpr std::size_t kNegotiateHeaderLength = 32;
constexpr std::size_t kAuthenticateHeaderLength = 64;
constexpr std::uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// Negotiate OEM and NTLM, Domain and Workstation Supplied, Always Sign.
constexpr std::uint32_t kNegotiateFlags = 0xB202;
// Negotiate OEM and NTLM, Always Sign.
constexpr std::uint32_t kAuthenticateFlags = 0x8202;

// A challenge text longer than this is no challenge message: the target
// information's 16-bit length bounds a real one far below it.
constexpr std::size_t kMaxChallengeText = 4 * (0x10000 + 64) / 3 + 4;

// Seconds between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr std::uint64_t kFiletimeEpochOffset = 11644473600ULL;

// The challenge message is decoded into this many bytes; the server
// challenge sits at offset 24.
constexpr int kChallengeBufferSize = 1024;
constexpr std::size_t kServerChallengeOffset = 24;

void PutU16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Length, allocated length and offset of a field. The callers have checked
// that every length fits 16 bits and every offset 32 bits.
void PutSecurityBuffer(std::uint8_t* at, std::size_t length, std::size_t offset) {
  PutU16(at, static_cast<std::uint16_t>(length));
  PutU16(at + 2, static_cast<std::uint16_t>(length));
  PutU32(at + 4, static_cast<std::uint32_t>(offset));
}

void PutHeader(std::uint8_t* message, std::uint32_t type) {
  std::memcpy(message, kSignature, sizeof kSignature);
  PutU32(message + 8, type);
}

void PutBytes(std::uint8_t* at, std::string_view s) {
  if (!s.empty()) std::memcpy(at, s.data(), s.size());
}

// Encodes the message into the caller's buffer, which holds
// 4 * ceil(size / 3) + 1 bytes by the interface's contract.
void EncodeMessage(const std::vector<std::uint8_t>& message, char* out, int& outLength) {
  outLength = Base64Encode(message.data(), static_cast<unsigned int>(message.size()), out);
}

std::size_t Base64Length(std::size_t bytes) { return 4 * ((bytes + 2) / 3); }

// Encodes into `out` of `outSize` bytes: the characters written, or the size
// needed, negated, when it does not fit.
int EncodeInto(std::string_view message, char* out, int outSize) {
  const std::size_t needed = Base64Length(message.size()) + 1;
  if (out == nullptr || outSize < 0 || static_cast<std::size_t>(outSize) < needed) return -static_cast<int>(needed);
  return Base64Encode(reinterpret_cast<const unsigned char*>(message.data()), static_cast<unsigned int>(message.size()),
                      out);
}

// The bytes of a Base64 text, or nothing when it is implausibly long.
std::optional<std::string> DecodeText(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > kMaxChallengeText) return std::nullopt;
  std::string bytes(length + 3, '\0');
  const int decoded =
      Base64Decode(text, reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(decoded));
  return bytes;
}

std::uint64_t NowFiletime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(now.tv_sec) + kFiletimeEpochOffset) * 10000000ULL +
         static_cast<std::uint64_t>(now.tv_nsec) / 100;
}

bool RandomBytes(std::uint8_t* out, std::size_t length) {
  std::size_t done = 0;
  for (int tries = 0; done < length && tries < 8; ++tries) {
    const ssize_t n = getrandom(out + done, length - done, 0);
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return done == length;
}

}  // namespace

void NTLMAuth::createNegotiateMessage(char* out, int& outLength, const char* workstation, const char* domain) {
  if (out == nullptr || workstation == nullptr || domain == nullptr) return;
  const std::string_view w(workstation);
  const std::string_view d(domain);
  if (w.size() > kMaxNameLength || d.size() > kMaxNameLength) return;

  const std::size_t workstationOffset = kNegotiateHeaderLength;
  const std::size_t domainOffset = workstationOffset + w.size();
  std::vector<std::uint8_t> message(domainOffset + d.size(), 0);
  std::uint8_t* m = message.data();
  PutHeader(m, 1);
  PutU32(m + 12, kNegotiateFlags);
  PutSecurityBuffer(m + 16, d.size(), domainOffset);
  PutSecurityBuffer(m + 24, w.size(), workstationOffset);
  PutBytes(m + workstationOffset, w);
  PutBytes(m + domainOffset, d);
  EncodeMessage(message, out, outLength);
}

void NTLMAuth::readChallengeMessage(const char* challenge, int /*challengeLength*/, const char* password,
                                    unsigned char* lmResponse, unsigned char* ntResponse) {
  if (challenge == nullptr || password == nullptr || lmResponse == nullptr || ntResponse == nullptr) return;

  // Bytes the server's message does not reach stay zero.
  unsigned char decoded[kChallengeBufferSize] = {};
  Base64Decode(challenge, decoded, kChallengeBufferSize);
  NtlmChallenge serverChallenge;
  std::memcpy(serverChallenge.data(), decoded + kServerChallengeOffset, serverChallenge.size());

  // Without libcrypto nothing is written, as for a null argument.
  const std::string_view secret(password);
  std::optional<waypost::auth::NtlmHash> lmHash = waypost::auth::LmHash(secret);
  std::optional<waypost::auth::NtlmHash> ntHash = waypost::auth::NtHash(secret);
  if (!lmHash || !ntHash) return;
  std::optional<NtlmResponse> lm = waypost::auth::ChallengeResponse(*lmHash, serverChallenge);
  std::optional<NtlmResponse> nt = waypost::auth::ChallengeResponse(*ntHash, serverChallenge);
  waypost::auth::Wipe(lmHash->data(), lmHash->size());
  waypost::auth::Wipe(ntHash->data(), ntHash->size());
  if (!lm || !nt) return;
  std::memcpy(lmResponse, lm->data(), lm->size());
  std::memcpy(ntResponse, nt->data(), nt->size());
}

void NTLMAuth::createAuthenticateMessage(char* out, int& outLength, const char* domain, const char* user,
                                         const char* workstation, const unsigned char* const lmResponse,
                                         const unsigned char* const ntResponse) {
  if (out == nullptr || domain == nullptr || user == nullptr || workstation == nullptr || lmResponse == nullptr ||
      ntResponse == nullptr) {
    return;
  }
  const std::string_view d(domain);
  const std::string_view u(user);
  const std::string_view w(workstation);
  if (d.size() > kMaxNameLength || u.size() > kMaxNameLength || w.size() > kMaxNameLength) return;

  const std::size_t domainOffset = kAuthenticateHeaderLength;
  const std::size_t userOffset = domainOffset + d.size();
  const std::size_t workstationOffset = userOffset + u.size();
  const std::size_t lmOffset = workstationOffset + w.size();
  const std::size_t ntOffset = lmOffset + kResponseLength;
  const std::size_t size = ntOffset + kResponseLength;
  std::vector<std::uint8_t> message(size, 0);
  std::uint8_t* m = message.data();
  PutHeader(m, 3);
  PutSecurityBuffer(m + 12, kResponseLength, lmOffset);
  PutSecurityBuffer(m + 20, kResponseLength, ntOffset);
  PutSecurityBuffer(m + 28, d.size(), domainOffset);
  PutSecurityBuffer(m + 36, u.size(), userOffset);
  PutSecurityBuffer(m + 44, w.size(), workstationOffset);
  PutSecurityBuffer(m + 52, 0, size);  // no session key
  PutU32(m + 60, kAuthenticateFlags);
  PutBytes(m + domainOffset, d);
  PutBytes(m + userOffset, u);
  PutBytes(m + workstationOffset, w);
  std::memcpy(m + lmOffset, lmResponse, kResponseLength);
  std::memcpy(m + ntOffset, ntResponse, kResponseLength);
  EncodeMessage(message, out, outLength);
}

int NTLMAuth::createNegotiateMessageV2(char* out, int outSize) {
  return EncodeInto(waypost::auth::NegotiateMessageV2(), out, outSize);
}

int NTLMAuth::createAuthenticateMessageV2(char* out, int outSize, const char* negotiate, const char* challenge,
                                          const char* domain, const char* user, const char* workstation,
                                          const char* password) {
  if (negotiate == nullptr || challenge == nullptr || domain == nullptr || user == nullptr || workstation == nullptr ||
      password == nullptr) {
    return -1;
  }
  const std::optional<std::string> negotiateBytes = DecodeText(negotiate);
  const std::optional<std::string> challengeBytes = DecodeText(challenge);
  if (!negotiateBytes || !challengeBytes) return -1;
  waypost::auth::NtlmChallenge clientChallenge;
  if (!RandomBytes(clientChallenge.data(), clientChallenge.size())) return -1;
  std::optional<std::string> message = waypost::auth::AuthenticateMessageV2(
      *negotiateBytes, *challengeBytes, {domain, user, workstation, password}, clientChallenge, NowFiletime());
  if (!message) return -1;
  const int written = EncodeInto(*message, out, outSize);
  waypost::auth::Wipe(message->data(), message->size());
  return written;
}
