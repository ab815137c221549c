// Layout of the version 2 authenticate message (type 3) we build:
//
//   offset  size  field
//        0     8  "NTLMSSP\0"
//        8     4  message type 3
//       12     8  LM response buffer        (24 bytes; zero when timestamped)
//       20     8  NT response buffer        (NTProofStr + client blob)
//       28     8  domain buffer
//       36     8  user buffer
//       44     8  workstation buffer
//       52     8  session key buffer        (empty: no key exchange)
//       60     4  flags
//       64     8  version                   (zero; the version flag is clear)
//       72    16  MIC                       (zero unless timestamped)
//       88        payload: domain, user, workstation, LM, NT
//
// Without key exchange the exported session key is the session base key,
// and the MIC is HMAC-MD5 with it over the negotiate, challenge and
// authenticate messages (the last with a zero MIC) [MS-NLMP 3.1.5.1.2].
//
// The challenge comes from the network: every offset and length it names is
// checked against its size before anything is read.
#include "waypost/auth/ntlm_v2.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>

namespace waypost::auth {
namespace {

constexpr char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};
constexpr std::size_t kMaxField = 0xFFFF;

// Challenge message offsets.
constexpr std::size_t kChallengeFlags = 20;
constexpr std::size_t kChallengeServerChallenge = 24;
constexpr std::size_t kChallengeTargetInfo = 40;
constexpr std::size_t kChallengeMinimum = 32;

// Authenticate message offsets.
constexpr std::size_t kAuthLm = 12;
constexpr std::size_t kAuthNt = 20;
constexpr std::size_t kAuthDomain = 28;
constexpr std::size_t kAuthUser = 36;
constexpr std::size_t kAuthWorkstation = 44;
constexpr std::size_t kAuthSessionKey = 52;
constexpr std::size_t kAuthFlags = 60;
constexpr std::size_t kAuthMic = 72;
constexpr std::size_t kAuthPayload = 88;

// AV pair ids [MS-NLMP 2.2.2.1].
constexpr std::uint16_t kAvEol = 0;
constexpr std::uint16_t kAvFlags = 6;
constexpr std::uint16_t kAvTimestamp = 7;
constexpr std::uint32_t kAvFlagMicPresent = 0x2;

// Unicode, OEM, request target, NTLM, always sign, extended session security.
constexpr std::uint32_t kNegotiateV2Flags = kNtlmUnicode | kNtlmOem | kNtlmRequestTarget | kNtlmNtlm | kNtlmAlwaysSign |
                                            kNtlmExtendedSessionSecurity;
// What we take over from the server's choice into the authenticate message.
constexpr std::uint32_t kEchoedFlags = kNtlmExtendedSessionSecurity | kNtlmTargetInfo | 0x20000000 /* 128 */ |
                                       0x80000000 /* 56 */;

std::uint16_t U16(std::string_view m, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(m[at]) | static_cast<std::uint8_t>(m[at + 1]) << 8);
}

std::uint32_t U32(std::string_view m, std::size_t at) {
  return static_cast<std::uint32_t>(U16(m, at)) | static_cast<std::uint32_t>(U16(m, at + 2)) << 16;
}

std::uint64_t U64(std::string_view m, std::size_t at) {
  return static_cast<std::uint64_t>(U32(m, at)) | static_cast<std::uint64_t>(U32(m, at + 4)) << 32;
}

void PutU16(std::string& m, std::size_t at, std::uint16_t v) {
  m[at] = static_cast<char>(v & 0xFF);
  m[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string& m, std::size_t at, std::uint32_t v) {
  PutU16(m, at, static_cast<std::uint16_t>(v & 0xFFFF));
  PutU16(m, at + 2, static_cast<std::uint16_t>(v >> 16));
}

void AppendU16(std::string& m, std::uint16_t v) {
  m += static_cast<char>(v & 0xFF);
  m += static_cast<char>(v >> 8);
}

void AppendU32(std::string& m, std::uint32_t v) {
  AppendU16(m, static_cast<std::uint16_t>(v & 0xFFFF));
  AppendU16(m, static_cast<std::uint16_t>(v >> 16));
}

void AppendU64(std::string& m, std::uint64_t v) {
  AppendU32(m, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  AppendU32(m, static_cast<std::uint32_t>(v >> 32));
}

void PutSecurityBuffer(std::string& m, std::size_t at, std::size_t length, std::size_t offset) {
  PutU16(m, at, static_cast<std::uint16_t>(length));
  PutU16(m, at + 2, static_cast<std::uint16_t>(length));
  PutU32(m, at + 4, static_cast<std::uint32_t>(offset));
}

std::string_view Bytes(const NtlmHash& h) { return {reinterpret_cast<const char*>(h.data()), h.size()}; }
std::string_view Bytes(const NtlmChallenge& c) { return {reinterpret_cast<const char*>(c.data()), c.size()}; }

// Decodes one UTF-8 sequence at `i`; a byte that starts none stands for
// itself. Advances `i`.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (length <= 1 || i + length > s.size()) {
    ++i;
    return b0;
  }
  std::uint32_t c = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return b0;
  }
  i += length;
  return c;
}

void AppendUtf16Le(std::string& out, std::uint32_t c) {
  if (c < 0x10000) {
    AppendU16(out, static_cast<std::uint16_t>(c));
    return;
  }
  c -= 0x10000;
  AppendU16(out, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
  AppendU16(out, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
}

// Upper case as Windows compares user names: by Unicode's simple mapping,
// never by the host's locale.
std::string UpperUtf16Le(std::string_view utf8) {
  static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::uint32_t c = NextCodePoint(utf8, i);
    if (c >= 'a' && c <= 'z') {
      c -= 'a' - 'A';
    } else if (c >= 0x80 && utf8Locale != static_cast<locale_t>(nullptr)) {
      c = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(c), utf8Locale));
    }
    AppendUtf16Le(out, c);
  }
  return out;
}

// The target information the client blob carries: the server's pairs, with
// our MsvAvFlags (MIC present when the server sent a timestamp) in place of
// any the server sent, then MsvAvEOL.
std::string ClientAvPairs(std::string_view serverPairs, bool micPresent) {
  std::string out;
  std::uint32_t flags = 0;
  bool hadFlags = false;
  for (std::size_t at = 0; at + 4 <= serverPairs.size();) {
    const std::uint16_t id = U16(serverPairs, at);
    const std::uint16_t length = U16(serverPairs, at + 2);
    if (id == kAvEol) break;
    if (id == kAvFlags && length == 4) {
      flags = U32(serverPairs, at + 4);
      hadFlags = true;
    } else {
      out.append(serverPairs.substr(at, 4 + static_cast<std::size_t>(length)));
    }
    at += 4 + static_cast<std::size_t>(length);
  }
  if (micPresent) flags |= kAvFlagMicPresent;
  if (micPresent || hadFlags) {
    AppendU16(out, kAvFlags);
    AppendU16(out, 4);
    AppendU32(out, flags);
  }
  AppendU32(out, 0);  // MsvAvEOL
  return out;
}

std::string EncodeName(std::string_view utf8, bool unicode) {
  return unicode ? Utf8ToUtf16Le(utf8) : std::string(utf8);
}

}  // namespace

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(2 * utf8.size());
  for (std::size_t i = 0; i < utf8.size();) AppendUtf16Le(out, NextCodePoint(utf8, i));
  return out;
}

std::optional<NtlmChallengeMessage> ReadNtlmChallenge(std::string_view m) {
  if (m.size() < kChallengeMinimum || std::memcmp(m.data(), kSignature, sizeof kSignature) != 0 || U32(m, 8) != 2) {
    return std::nullopt;
  }
  NtlmChallengeMessage challenge;
  challenge.flags = U32(m, kChallengeFlags);
  std::memcpy(challenge.serverChallenge.data(), m.data() + kChallengeServerChallenge, 8);
  // Old servers end the message before the target information's buffer.
  if (m.size() < kChallengeTargetInfo + 8) return challenge;
  const std::size_t length = U16(m, kChallengeTargetInfo);
  const std::size_t offset = U32(m, kChallengeTargetInfo + 4);
  if (length == 0) return challenge;
  if (offset > m.size() || length > m.size() - offset) return std::nullopt;
  const std::string_view pairs = m.substr(offset, length);
  // A well-formed list: every pair inside it, ending with MsvAvEOL.
  for (std::size_t at = 0;;) {
    if (at + 4 > pairs.size()) return std::nullopt;
    const std::uint16_t id = U16(pairs, at);
    const std::size_t valueLength = U16(pairs, at + 2);
    if (valueLength > pairs.size() - at - 4) return std::nullopt;
    if (id == kAvEol) {
      challenge.targetInfo = std::string(pairs.substr(0, at + 4));
      break;
    }
    if (id == kAvTimestamp && valueLength == 8) challenge.timestamp = U64(pairs, at + 4);
    at += 4 + valueLength;
  }
  return challenge;
}

std::string NegotiateMessageV2() {
  std::string m(32, '\0');
  std::memcpy(m.data(), kSignature, sizeof kSignature);
  PutU32(m, 8, 1);
  PutU32(m, 12, kNegotiateV2Flags);
  PutSecurityBuffer(m, 16, 0, 32);
  PutSecurityBuffer(m, 24, 0, 32);
  return m;
}

std::optional<NtlmHash> NtlmV2Key(const NtlmIdentity& identity) {
  std::string password = Utf8ToUtf16Le(identity.password);
  std::optional<NtlmHash> ntHash = Md4(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  Wipe(password.data(), password.size());
  if (!ntHash) return std::nullopt;
  const std::string userAndDomain = UpperUtf16Le(identity.user) + Utf8ToUtf16Le(identity.domain);
  std::optional<NtlmHash> key = NtowfV2(*ntHash, userAndDomain);
  Wipe(ntHash->data(), ntHash->size());
  return key;
}

std::optional<NtlmV2Responses> ComputeNtlmV2Responses(const NtlmHash& key, const NtlmChallenge& serverChallenge,
                                                      const NtlmChallenge& clientChallenge, std::uint64_t time,
                                                      std::string_view avPairs, bool zeroLm) {
  // The client blob: version 1.1, six zero bytes, time, client challenge,
  // four zero bytes, the AV pairs, four zero bytes.
  std::string blob;
  blob += '\x01';
  blob += '\x01';
  blob.append(6, '\0');
  AppendU64(blob, time);
  blob.append(Bytes(clientChallenge));
  blob.append(4, '\0');
  blob.append(avPairs);
  blob.append(4, '\0');

  const std::optional<NtlmHash> proof = HmacMd5(key.data(), key.size(), Bytes(serverChallenge), blob);
  if (!proof) return std::nullopt;
  NtlmV2Responses r;
  r.nt = std::string(Bytes(*proof)) + blob;
  const std::optional<NtlmHash> sessionBaseKey = HmacMd5(key.data(), key.size(), Bytes(*proof));
  if (!sessionBaseKey) return std::nullopt;
  r.sessionBaseKey = *sessionBaseKey;
  if (zeroLm) {
    r.lm.assign(24, '\0');
  } else {
    const std::optional<NtlmHash> lm = HmacMd5(key.data(), key.size(), Bytes(serverChallenge), Bytes(clientChallenge));
    if (!lm) return std::nullopt;
    r.lm = std::string(Bytes(*lm)) + std::string(Bytes(clientChallenge));
  }
  return r;
}

std::optional<std::string> AuthenticateMessageV2(std::string_view negotiate, std::string_view challengeMessage,
                                                 const NtlmIdentity& identity, const NtlmChallenge& clientChallenge,
                                                 std::uint64_t nowFiletime) {
  const std::optional<NtlmChallengeMessage> challenge = ReadNtlmChallenge(challengeMessage);
  if (!challenge || challenge->targetInfo.empty()) return std::nullopt;

  // Names in the encoding the server chose; it chooses Unicode whenever it
  // can, and so do we when it names both.
  const bool unicode = (challenge->flags & kNtlmUnicode) != 0;
  const std::string domain = EncodeName(identity.domain, unicode);
  const std::string user = EncodeName(identity.user, unicode);
  const std::string workstation = EncodeName(identity.workstation, unicode);
  if (domain.size() > kMaxField || user.size() > kMaxField || workstation.size() > kMaxField) return std::nullopt;

  std::optional<NtlmHash> key = NtlmV2Key(identity);
  if (!key) return std::nullopt;
  const bool timestamped = challenge->timestamp.has_value();
  const std::string avPairs = ClientAvPairs(challenge->targetInfo, timestamped);
  std::optional<NtlmV2Responses> r = ComputeNtlmV2Responses(*key, challenge->serverChallenge, clientChallenge,
                                                            timestamped ? *challenge->timestamp : nowFiletime, avPairs,
                                                            timestamped);
  Wipe(key->data(), key->size());
  if (!r || r->nt.size() > kMaxField) return std::nullopt;

  const std::size_t domainAt = kAuthPayload;
  const std::size_t userAt = domainAt + domain.size();
  const std::size_t workstationAt = userAt + user.size();
  const std::size_t lmAt = workstationAt + workstation.size();
  const std::size_t ntAt = lmAt + r->lm.size();
  const std::size_t end = ntAt + r->nt.size();

  std::string m(kAuthPayload, '\0');
  std::memcpy(m.data(), kSignature, sizeof kSignature);
  PutU32(m, 8, 3);
  PutSecurityBuffer(m, kAuthLm, r->lm.size(), lmAt);
  PutSecurityBuffer(m, kAuthNt, r->nt.size(), ntAt);
  PutSecurityBuffer(m, kAuthDomain, domain.size(), domainAt);
  PutSecurityBuffer(m, kAuthUser, user.size(), userAt);
  PutSecurityBuffer(m, kAuthWorkstation, workstation.size(), workstationAt);
  PutSecurityBuffer(m, kAuthSessionKey, 0, end);
  PutU32(m, kAuthFlags,
         (unicode ? kNtlmUnicode : kNtlmOem) | kNtlmRequestTarget | kNtlmNtlm | kNtlmAlwaysSign |
             (challenge->flags & kEchoedFlags));
  m += domain;
  m += user;
  m += workstation;
  m += r->lm;
  m += r->nt;

  if (timestamped) {
    const std::optional<NtlmHash> mic =
        HmacMd5(r->sessionBaseKey.data(), r->sessionBaseKey.size(), negotiate, challengeMessage, m);
    if (!mic) return std::nullopt;
    std::memcpy(m.data() + kAuthMic, mic->data(), mic->size());
  }
  Wipe(r->sessionBaseKey.data(), r->sessionBaseKey.size());
  return m;
}

}  // namespace waypost::auth
