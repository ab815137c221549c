#include "waypost/auth/ntlm_v2.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "waypost/auth/base64.h"
#include "waypost/auth/ntlm.h"

namespace waypost::auth {
namespace {

std::string FromHex(std::string hex) {
  hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
  return out;
}

std::string ToHex(std::string_view b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : b) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string ToHex(const NtlmHash& h) { return ToHex({reinterpret_cast<const char*>(h.data()), h.size()}); }

std::string ToBase64(std::string_view m) {
  std::vector<char> text(4 * ((m.size() + 2) / 3) + 1);
  Base64Encode(reinterpret_cast<const unsigned char*>(m.data()), static_cast<unsigned int>(m.size()), text.data());
  return text.data();
}

std::string FromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(static_cast<size_t>(
      Base64Decode(text.c_str(), reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()))));
  return out;
}

NtlmChallenge Challenge(const std::string& hex) {
  NtlmChallenge c;
  const std::string b = FromHex(hex);
  std::memcpy(c.data(), b.data(), c.size());
  return c;
}

uint16_t U16(std::string_view m, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(m[at]) | static_cast<uint8_t>(m[at + 1]) << 8);
}
uint32_t U32(std::string_view m, size_t at) { return U16(m, at) | static_cast<uint32_t>(U16(m, at + 2)) << 16; }

// The field a security buffer at `at` describes, checked to lie inside.
std::string Field(std::string_view m, size_t at) {
  const size_t length = U16(m, at);
  const size_t offset = U32(m, at + 4);
  EXPECT_LE(offset + length, m.size());
  if (offset + length > m.size()) return {};
  return std::string(m.substr(offset, length));
}

// [MS-NLMP] 4.2.4 (NTLMv2 Authentication): user "User", domain "Domain",
// password "Password", server challenge 0123456789abcdef, client challenge
// aaaaaaaaaaaaaaaa, time 0. The challenge message of 4.2.4.3, and the values
// of 4.2.4.1.1 (NTOWFv2), 4.2.4.1.2 (session base key), 4.2.4.2.1 (LMv2
// response) and 4.2.4.2.2 (NTProofStr).
const std::string kMsNlmpChallenge = FromHex(
    "4e544c4d53535000 02000000 0c000c00 38000000 33828ae2 0123456789abcdef 0000000000000000 24002400 44000000"
    " 060070170000000f 530065007200760065007200"
    " 02000c00 44006f006d00610069006e00 01000c00 530065007200760065007200 00000000");
const char kMsNlmpAvPairs[] = "02000c0044006f006d00610069006e0001000c005300650072007600650072000000 0000";
const char kMsNlmpKey[] = "0c868a403bfd7a93a3001ef22ef02e3f";
const char kMsNlmpSessionBaseKey[] = "8de40ccadbc14a82f15cb0ad0de95ca3";
const char kMsNlmpLmV2[] = "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa";
const char kMsNlmpNtProofStr[] = "68cd0ab851e51c96aabc927bebef6a1c";
// The client blob: 0101, six zero bytes, time 0, the client challenge, four
// zero bytes, the server's AV pairs, four zero bytes.
const char kMsNlmpBlob[] =
    "0101000000000000 0000000000000000 aaaaaaaaaaaaaaaa 00000000"
    " 02000c0044006f006d00610069006e0001000c005300650072007600650072000000 0000 00000000";

const NtlmIdentity kMsNlmpUser{"Domain", "User", "COMPUTER", "Password"};

TEST(NtlmV2Test, MatchesMsNlmpExample) {
  const std::optional<NtlmHash> key = NtlmV2Key(kMsNlmpUser);
  ASSERT_TRUE(key);
  EXPECT_EQ(ToHex(*key), kMsNlmpKey);

  const std::optional<NtlmV2Responses> r = ComputeNtlmV2Responses(
      *key, Challenge("0123456789abcdef"), Challenge("aaaaaaaaaaaaaaaa"), 0, FromHex(kMsNlmpAvPairs), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(ToHex(r->lm), kMsNlmpLmV2);
  EXPECT_EQ(ToHex(r->nt), std::string(kMsNlmpNtProofStr) + ToHex(FromHex(kMsNlmpBlob)));
  EXPECT_EQ(ToHex(r->sessionBaseKey), kMsNlmpSessionBaseKey);
}

// The whole message for the example's challenge: responses byte for byte,
// names in UTF-16LE, Unicode announced, no MIC (the example has no
// timestamp), and every buffer inside the message.
TEST(NtlmV2Test, AuthenticateMessageForMsNlmpChallenge) {
  const std::string negotiate = NegotiateMessageV2();
  const std::optional<std::string> m =
      AuthenticateMessageV2(negotiate, kMsNlmpChallenge, kMsNlmpUser, Challenge("aaaaaaaaaaaaaaaa"), 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->substr(0, 12), FromHex("4e544c4d53535000 03000000"));
  EXPECT_EQ(ToHex(Field(*m, 12)), kMsNlmpLmV2);
  EXPECT_EQ(ToHex(Field(*m, 20)), std::string(kMsNlmpNtProofStr) + ToHex(FromHex(kMsNlmpBlob)));
  EXPECT_EQ(Field(*m, 28), Utf8ToUtf16Le("Domain"));
  EXPECT_EQ(Field(*m, 36), Utf8ToUtf16Le("User"));
  EXPECT_EQ(Field(*m, 44), Utf8ToUtf16Le("COMPUTER"));
  EXPECT_EQ(U16(*m, 52), 0u) << "no session key";
  EXPECT_EQ(U32(*m, 56), m->size());
  const uint32_t flags = U32(*m, 60);
  EXPECT_EQ(flags & (kNtlmUnicode | kNtlmOem), kNtlmUnicode);
  EXPECT_NE(flags & kNtlmExtendedSessionSecurity, 0u);
  EXPECT_EQ(m->substr(72, 16), std::string(16, '\0')) << "no MIC without a timestamp";
  EXPECT_EQ(U32(*m, 28 + 4), 88u) << "the payload follows the version and MIC";

  // 32 bytes: Unicode, OEM, request target, NTLM, always sign, extended
  // session security; no names.
  EXPECT_EQ(ToHex(negotiate), ToHex(FromHex("4e544c4d53535000 01000000 07820800 0000 0000 20000000"
                                            " 0000 0000 20000000")));
}

// A server that sends MsvAvTimestamp: the blob carries its time, the LMv2
// response is zero, the client's AV pairs announce a MIC, and the MIC is
// set and changes with any of the three messages.
TEST(NtlmV2Test, TimestampedChallengeGetsMicAndZeroLm) {
  // The example's pairs with MsvAvTimestamp (id 7) 0x01d9000000000000.
  const std::string pairs = FromHex("02000c0044006f006d00610069006e00 07000800 0000000000d90101 00000000");
  // The example's fixed part, then its target info buffer: at 48, these pairs.
  std::string challenge = kMsNlmpChallenge.substr(0, 40) + FromHex("0000 0000 30000000") + pairs;
  challenge[40] = challenge[42] = static_cast<char>(pairs.size());
  const std::optional<NtlmChallengeMessage> read = ReadNtlmChallenge(challenge);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->timestamp);
  EXPECT_EQ(*read->timestamp, 0x0101d90000000000ULL);

  const std::string negotiate = NegotiateMessageV2();
  const NtlmChallenge client = Challenge("0102030405060708");
  const std::optional<std::string> m = AuthenticateMessageV2(negotiate, challenge, kMsNlmpUser, client, 42);
  ASSERT_TRUE(m);
  EXPECT_EQ(Field(*m, 12), std::string(24, '\0'));
  const std::string nt = Field(*m, 20);
  ASSERT_GT(nt.size(), 48u);
  EXPECT_EQ(ToHex(nt.substr(24, 8)), "0000000000d90101") << "the server's time, not ours";
  EXPECT_EQ(ToHex(nt.substr(32, 8)), "0102030405060708");
  // Client pairs: the server's, then MsvAvFlags = 2, then MsvAvEOL.
  EXPECT_EQ(ToHex(nt.substr(44)),
            ToHex(pairs.substr(0, pairs.size() - 4)) + "0600040002000000" + "00000000" + "00000000");
  const std::string mic = m->substr(72, 16);
  EXPECT_NE(mic, std::string(16, '\0'));

  std::string otherNegotiate = negotiate;
  otherNegotiate[12] ^= 1;
  const std::optional<std::string> other = AuthenticateMessageV2(otherNegotiate, challenge, kMsNlmpUser, client, 42);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->substr(0, 72), m->substr(0, 72));
  EXPECT_NE(other->substr(72, 16), mic) << "the MIC covers the negotiate message";
}

// What a challenge must be before it is answered. Rows: label, message.
TEST(NtlmV2Test, RefusesChallengesItCannotRead) {
  const std::string good = kMsNlmpChallenge;
  auto with = [&](size_t at, const std::string& bytes) {
    std::string m = good;
    m.replace(at, bytes.size(), bytes);
    return m;
  };
  struct Case {
    const char* label;
    std::string message;
  };
  const Case cases[] = {
      {"empty", ""},
      {"shorter than the challenge", good.substr(0, 31)},
      {"type 1", with(8, FromHex("01000000"))},
      {"no signature", with(0, "NTLMSSX")},
      {"target info past the end", with(44, FromHex("44010000"))},
      {"target info longer than the message", with(40, FromHex("2500 2500"))},
      {"an AV pair running past the list", with(good.size() - 4 - 12 - 2, FromHex("ff00"))},
      {"no MsvAvEOL", good.substr(0, good.size() - 4) + std::string(4, 'x')},
      {"no target info (version 1 only)", with(40, FromHex("0000 0000"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(AuthenticateMessageV2(NegotiateMessageV2(), c.message, kMsNlmpUser, {}, 0));
  }
  EXPECT_TRUE(AuthenticateMessageV2(NegotiateMessageV2(), good, kMsNlmpUser, {}, 0));
}

// A server that chose OEM gets the names' own bytes.
TEST(NtlmV2Test, OemServerGetsEightBitNames) {
  std::string challenge = kMsNlmpChallenge;
  challenge[20] = static_cast<char>((challenge[20] & ~1) | 2);
  const std::optional<std::string> m = AuthenticateMessageV2(NegotiateMessageV2(), challenge, kMsNlmpUser, {}, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(Field(*m, 36), "User");
  EXPECT_EQ(U32(*m, 60) & (kNtlmUnicode | kNtlmOem), kNtlmOem);
}

TEST(NtlmV2Test, Utf8ToUtf16Le) {
  struct Case {
    const char* label;
    std::string utf8;
    const char* hex;
  };
  const Case cases[] = {
      {"ASCII", "Ab", "41006200"},
      {"two bytes", "\xc3\xa9", "e900"},
      {"three bytes", "\xe2\x82\xac", "ac20"},
      {"outside the BMP: a surrogate pair", "\xf0\x9f\x98\x80", "3dd800de"},
      {"a lone Latin-1 byte stands for itself", "\xe9t\xe9", "e9007400e900"},
      {"an overlong form is taken byte by byte", "\xc0\xaf", "c000af00"},
      {"an encoded surrogate is taken byte by byte", "\xed\xa0\x80", "ed00a0008000"},
      {"cut short", "\xe2\x82", "e2008200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ToHex(Utf8ToUtf16Le(c.utf8)), c.hex);
  }
}

// The exported members: sizes, null arguments, a fresh client challenge
// each time.
TEST(NtlmV2Test, ExportedMembers) {
  char negotiate[45];
  EXPECT_EQ(NTLMAuth::createNegotiateMessageV2(negotiate, 44), -45);
  ASSERT_EQ(NTLMAuth::createNegotiateMessageV2(negotiate, sizeof negotiate), 44);
  EXPECT_EQ(FromBase64(negotiate), NegotiateMessageV2());

  const std::string challenge = ToBase64(kMsNlmpChallenge);
  const int needed = NTLMAuth::createAuthenticateMessageV2(nullptr, 0, negotiate, challenge.c_str(), "Domain", "User",
                                                           "COMPUTER", "Password");
  ASSERT_LT(needed, -1);
  std::vector<char> out(static_cast<size_t>(-needed) + 8, 'X');
  EXPECT_EQ(NTLMAuth::createAuthenticateMessageV2(out.data(), -needed - 1, negotiate, challenge.c_str(), "Domain",
                                                  "User", "COMPUTER", "Password"),
            needed);
  EXPECT_EQ(out[0], 'X') << "a buffer too small is left alone";
  const int written = NTLMAuth::createAuthenticateMessageV2(out.data(), -needed, negotiate, challenge.c_str(), "Domain",
                                                            "User", "COMPUTER", "Password");
  EXPECT_EQ(written, -needed - 1);
  EXPECT_EQ(out[static_cast<size_t>(written)], '\0');
  EXPECT_EQ(out[static_cast<size_t>(written) + 1], 'X');
  const std::string first = FromBase64(out.data());

  std::vector<char> again(out.size());
  NTLMAuth::createAuthenticateMessageV2(again.data(), -needed, negotiate, challenge.c_str(), "Domain", "User",
                                        "COMPUTER", "Password");
  EXPECT_NE(Field(first, 20), Field(FromBase64(again.data()), 20)) << "the client challenge is random";

  const char* c = challenge.c_str();
  for (const auto& args : std::vector<std::vector<const char*>>{{nullptr, c, "D", "U", "W", "P"},
                                                                {negotiate, nullptr, "D", "U", "W", "P"},
                                                                {negotiate, c, nullptr, "U", "W", "P"},
                                                                {negotiate, c, "D", nullptr, "W", "P"},
                                                                {negotiate, c, "D", "U", nullptr, "P"},
                                                                {negotiate, c, "D", "U", "W", nullptr},
                                                                {negotiate, "!!", "D", "U", "W", "P"}}) {
    EXPECT_EQ(NTLMAuth::createAuthenticateMessageV2(out.data(), static_cast<int>(out.size()), args[0], args[1], args[2],
                                                    args[3], args[4], args[5]),
              -1);
  }
}

// A second implementation: impacket's computeResponseNTLMv2 in its test mode
// (time 0, the server's pairs as they are) for identities the example does
// not cover. Skipped where python3-impacket is not installed.
TEST(NtlmV2Test, AgreesWithImpacket) {
  struct Case {
    const char* domain;
    const char* user;
    const char* password;
    const char* server;
    const char* client;
  };
  static const std::string kLongPassword(200, 'x');
  const Case cases[] = {
      {"WPTEST", "proxy", "pw", "1122334455667788", "8877665544332211"},
      {"", "alice", "", "0000000000000000", "ffffffffffffffff"},
      {"Dom\xc3\xa4ne", "j\xc3\xbcrgen", "p\xc3\xa4ss \xe2\x82\xac", "0102030405060708", "a1a2a3a4a5a6a7a8"},
      {"corp.example", "Mixed.Case", kLongPassword.c_str(), "fedcba9876543210", "0011223344556677"},
  };
  std::string script =
      "import sys, binascii\n"
      "from impacket import ntlm\n"
      "ntlm.TEST_CASE = True\n"
      "av = bytes.fromhex('" +
      std::string(kMsNlmpAvPairs).erase(std::string(kMsNlmpAvPairs).find(' '), 1) +
      "')\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    d, u, p, s, c = [binascii.unhexlify(x).decode() if i < 3 else binascii.unhexlify(x)"
      " for i, x in enumerate(line.split(','))]\n"
      "    nt, lm, key = ntlm.computeResponseNTLMv2(0, s, c, av, d, u, p)\n"
      "    print(nt.hex(), lm.hex(), key.hex())\n";
  std::string input;
  for (const Case& c : cases) {
    input += ToHex(c.domain) + "," + ToHex(c.user) + "," + ToHex(c.password) + "," + c.server + "," + c.client + "\n";
  }
  char scriptPath[] = "/tmp/ntlm_v2_impacketXXXXXX";
  const int fd = mkstemp(scriptPath);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  char inputPath[] = "/tmp/ntlm_v2_inputXXXXXX";
  const int in = mkstemp(inputPath);
  ASSERT_GE(in, 0);
  ASSERT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in);
  const std::string command = std::string("/usr/bin/python3 ") + scriptPath + " < " + inputPath + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> lines;
  char line[8192];
  while (fgets(line, sizeof line, pipe) != nullptr) lines.emplace_back(line);
  const int status = pclose(pipe);
  unlink(scriptPath);
  unlink(inputPath);
  if (status != 0 || lines.size() != std::size(cases)) GTEST_SKIP() << "python3-impacket is not installed";

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.user);
    const std::optional<NtlmHash> key = NtlmV2Key({c.domain, c.user, "W", c.password});
    ASSERT_TRUE(key);
    const std::optional<NtlmV2Responses> r =
        ComputeNtlmV2Responses(*key, Challenge(c.server), Challenge(c.client), 0, FromHex(kMsNlmpAvPairs), false);
    ASSERT_TRUE(r);
    EXPECT_EQ(ToHex(r->nt) + " " + ToHex(r->lm) + " " + ToHex(r->sessionBaseKey) + "\n", lines[i]);
  }
}

}  // namespace
}  // namespace waypost::auth
