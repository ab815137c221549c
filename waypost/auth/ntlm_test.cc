#include "waypost/auth/ntlm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "waypost/auth/base64.h"
#include "waypost/auth/ntlm_crypto.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSentinel = 0xA5;
constexpr int kUntouched = -7;

// Hex digits, blanks between them ignored.
Bytes FromHex(std::string hex) {
  hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

std::string ToHex(const std::uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

std::string ToBase64(const Bytes& message) {
  std::vector<char> text(4 * ((message.size() + 2) / 3) + 1);
  Base64Encode(message.data(), static_cast<unsigned int>(message.size()), text.data());
  return text.data();
}

Bytes FromBase64(const char* text) {
  Bytes out(std::strlen(text));
  out.resize(static_cast<size_t>(Base64Decode(text, out.data(), static_cast<int>(out.size()))));
  return out;
}

// What a builder produced: the Base64 text, outLength, and the bytes.
struct Built {
  std::string text;
  int outLength = kUntouched;
  Bytes message;
  bool guardIntact = true;
};

// Calls a builder with a buffer of exactly the size the interface asks for
// (4 * ceil(N / 3) + 1), followed by guard bytes.
template <typename Call>
Built Build(size_t messageSize, Call call) {
  const size_t needed = 4 * ((messageSize + 2) / 3) + 1;
  std::vector<char> out(needed + 8, static_cast<char>(kSentinel));
  Built built;
  call(out.data(), built.outLength);
  for (size_t i = needed; i < out.size(); ++i) {
    if (static_cast<std::uint8_t>(out[i]) != kSentinel) built.guardIntact = false;
  }
  if (built.outLength != kUntouched) {
    built.text = out.data();
    built.message = FromBase64(out.data());
  }
  return built;
}

Built Negotiate(const std::string& workstation, const std::string& domain) {
  return Build(32 + workstation.size() + domain.size(), [&](char* out, int& outLength) {
    NTLMAuth::createNegotiateMessage(out, outLength, workstation.c_str(), domain.c_str());
  });
}

Built Authenticate(const std::string& domain, const std::string& user, const std::string& workstation, const Bytes& lm,
                   const Bytes& nt) {
  return Build(112 + domain.size() + user.size() + workstation.size(), [&](char* out, int& outLength) {
    NTLMAuth::createAuthenticateMessage(out, outLength, domain.c_str(), user.c_str(), workstation.c_str(), lm.data(),
                                        nt.data());
  });
}

struct Responses {
  Bytes lm;
  Bytes nt;
};

// Runs readChallengeMessage on a heap copy of exactly the text's size, so the
// sanitizer build sees any read past its terminator, and checks that exactly
// 24 bytes are written into each response.
Responses Respond(const std::string& challenge, const std::string& password) {
  std::unique_ptr<char[]> text(new char[challenge.size() + 1]);
  std::memcpy(text.get(), challenge.c_str(), challenge.size() + 1);
  Bytes lm(32, kSentinel);
  Bytes nt(32, kSentinel);
  NTLMAuth::readChallengeMessage(text.get(), static_cast<int>(challenge.size()), password.c_str(), lm.data(),
                                 nt.data());
  for (size_t i = 24; i < 32; ++i) {
    EXPECT_EQ(lm[i], kSentinel) << "LM response longer than 24 bytes";
    EXPECT_EQ(nt[i], kSentinel) << "NT response longer than 24 bytes";
  }
  lm.resize(24);
  nt.resize(24);
  return {lm, nt};
}

// The smallest challenge message: signature, type 2, an empty target name,
// flags, and the server challenge at offset 24.
Bytes ChallengeMessage(const Bytes& serverChallenge) {
  Bytes m = FromHex("4e544c4d53535000 02000000 0000 0000 00000000 02020000");
  m.insert(m.end(), serverChallenge.begin(), serverChallenge.end());
  return m;
}

// The challenge message of the worked example in "The NTLM Authentication
// Protocol and Security Support Provider" (E. Glass, davenport.sourceforge.net
// /ntlm.html, "Type 2 Message Example"): server challenge 0123456789abcdef,
// target DOMAIN, target information. Base64 of the published hex, made with
// coreutils base64.
constexpr char kDavenportChallenge[] =
    "TlRMTVNTUAACAAAADAAMADAAAAABAoEAASNFZ4mrze8AAAAAAAAAAGIAYgA8AAAARABPAE0AQQBJAE4AAgAMAEQATwBNAEEASQBOAAEADABTAEUA"
    "UgBWAEUAUgAEABQAZABvAG0AYQBpAG4ALgBjAG8AbQADACIAcwBlAHIAdgBlAHIALgBkAG8AbQBhAGkAbgAuAGMAbwBtAAAAAAA=";

// Published NTLMv1 examples, byte for byte.
//  - [MS-NLMP] section 4.2.2 (NTLMv1 Authentication): password "Password",
//    server challenge 0123456789abcdef; 4.2.2.2.1 NTLMv1 Response and
//    4.2.2.2.2 LMv1 Response (the example negotiates no LM key, so the LM
//    response is the plain DES one).
//  - Davenport (see above), "The LM Response" and "The NTLM Response":
//    password "SecREt01", the same challenge.
TEST(NtlmTest, ResponsesMatchPublishedExamples) {
  struct Case {
    const char* source;
    std::string challenge;
    const char* password;
    const char* lm;
    const char* nt;
  };
  const Case cases[] = {
      {"MS-NLMP 4.2.2", ToBase64(ChallengeMessage(FromHex("0123456789abcdef"))), "Password",
       "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13", "67c43011f30298a2ad35ece64f16331c44bdbed927841f94"},
      {"Davenport", kDavenportChallenge, "SecREt01", "c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56",
       "25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Responses r = Respond(c.challenge, c.password);
    EXPECT_EQ(ToHex(r.lm), c.lm);
    EXPECT_EQ(ToHex(r.nt), c.nt);
  }
}

// The published intermediate values of the same examples, and the hashes of
// the empty password (MD4 of nothing: RFC 1320 appendix A.5).
TEST(NtlmTest, HashesMatchPublishedValues) {
  struct Case {
    const char* password;
    const char* lmHash;
    const char* ntHash;
  };
  const Case cases[] = {
      {"Password", "e52cac67419a9a224a3b108f3fa6cb6d", "a4f49c406510bdcab6824ee7c30fd852"},  // MS-NLMP 4.2.2.1
      {"SecREt01", "ff3750bcc2b22412c2265b23734e0dac", "cd06ca7c7e10c99b1d33b7485a2ed808"},  // Davenport
      {"", "aad3b435b51404eeaad3b435b51404ee", "31d6cfe0d16ae931b73c59d7e0c089c0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    const auto lm = waypost::auth::LmHash(c.password);
    const auto nt = waypost::auth::NtHash(c.password);
    ASSERT_TRUE(lm && nt);
    EXPECT_EQ(ToHex(lm->data(), lm->size()), c.lmHash);
    EXPECT_EQ(ToHex(nt->data(), nt->size()), c.ntHash);
  }
}

TEST(NtlmTest, PasswordCaseAndLength) {
  const std::string challenge = kDavenportChallenge;
  const Responses mixed = Respond(challenge, "SecREt01");
  const Responses upper = Respond(challenge, "SECRET01");
  EXPECT_EQ(mixed.lm, upper.lm) << "LM ignores the case of ASCII letters";
  EXPECT_NE(mixed.nt, upper.nt) << "NT keeps it";

  // LM sees the first 14 bytes only, NT all of them.
  const Responses longA = Respond(challenge, "abcdefghijklmnAAAA");
  const Responses longB = Respond(challenge, "ABCDEFGHIJKLMNBBBB");
  const Responses fourteen = Respond(challenge, "abcdefghijklmn");
  EXPECT_EQ(longA.lm, longB.lm);
  EXPECT_EQ(longA.lm, fourteen.lm);
  EXPECT_NE(longA.nt, fourteen.nt);
  EXPECT_NE(fourteen.lm, Respond(challenge, "abcdefghijklmZ").lm) << "the 14th byte counts";

  // Only a to z change case, whatever the host's locale: 0xE9 is not 0xC9.
  EXPECT_NE(waypost::auth::LmHash("\xe9"), waypost::auth::LmHash("\xc9"));

  // A password much longer than the hashing slices still counts in full.
  const std::string longPassword(1000, 'p');
  EXPECT_NE(Respond(challenge, longPassword).nt, Respond(challenge, longPassword + "q").nt);
}

// The server's message is not validated: bytes it does not reach are zero,
// bytes past the 32nd do not matter, and no input reads or writes outside
// our buffers.
TEST(NtlmTest, ChallengeOfAnyLength) {
  const Bytes full = FromBase64(kDavenportChallenge);
  const Responses expected = Respond(kDavenportChallenge, "SecREt01");

  // Cut after k bytes: the same as the message with bytes from k on zeroed.
  for (size_t k = 0; k <= 40; ++k) {
    SCOPED_TRACE(k);
    const Bytes cut(full.begin(), full.begin() + k);
    Bytes zeroed = full;
    std::fill(zeroed.begin() + k, zeroed.end(), 0);
    const Responses a = Respond(ToBase64(cut), "SecREt01");
    const Responses b = Respond(ToBase64(zeroed), "SecREt01");
    EXPECT_EQ(a.lm, b.lm);
    EXPECT_EQ(a.nt, b.nt);
    if (k >= 32) {
      EXPECT_EQ(a.nt, expected.nt);
    }
  }

  // Far longer than the 1024-byte buffer.
  Bytes huge = full;
  huge.resize(5000, 0x5A);
  EXPECT_EQ(Respond(ToBase64(huge), "SecREt01").nt, expected.nt);

  // Nothing Base64 at all: an all-zero challenge.
  const Responses garbage = Respond("!!not base64!!", "SecREt01");
  const Responses zeros = Respond(ToBase64(Bytes(32, 0)), "SecREt01");
  EXPECT_EQ(garbage.lm, zeros.lm);
  EXPECT_EQ(garbage.nt, zeros.nt);

  // The header's "NTLM " is not stripped: its letters are Base64 too.
  EXPECT_NE(Respond(std::string("NTLM ") + kDavenportChallenge, "SecREt01").nt, expected.nt);
}

// Random and truncated challenge texts, as a hostile or broken proxy might
// send them. Seeded and bounded; the sanitizer build checks every access.
TEST(NtlmTest, FuzzChallengeTexts) {
  std::mt19937 random(0x4e544c4d);
  static const char kMostlyBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t\r\n-_";
  for (int round = 0; round < 1500; ++round) {
    std::string text(random() % 1800, ' ');
    const bool rawBytes = round % 4 == 0;
    for (char& c : text) {
      c = rawBytes ? static_cast<char>(1 + random() % 255) : kMostlyBase64[random() % (sizeof kMostlyBase64 - 1)];
    }
    Respond(text, round % 2 ? "SecREt01" : "");
  }
  const std::string valid = kDavenportChallenge;
  for (size_t cut = 0; cut <= valid.size(); ++cut) Respond(valid.substr(0, cut), "Password");
}

TEST(NtlmTest, NegotiateLayout) {
  struct Case {
    const char* label;
    std::string workstation;
    std::string domain;
    const char* hex;
    int outLength;
  };
  const Case cases[] = {
      {"5-byte workstation, 6-byte domain", "HOST1", "DOMAIN",
       "4e544c4d53535000 01000000 02b20000 0600 0600 25000000 0500 0500 20000000"
       " 484f535431 444f4d41494e",
       60},
      {"empty names", "", "", "4e544c4d53535000 01000000 02b20000 0000 0000 20000000 0000 0000 20000000", 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Built built = Negotiate(c.workstation, c.domain);
    EXPECT_TRUE(built.guardIntact);
    EXPECT_EQ(built.outLength, c.outLength);
    EXPECT_EQ(built.outLength, static_cast<int>(built.text.size()));
    EXPECT_EQ(ToHex(built.message), ToHex(FromHex(c.hex)));
  }
}

TEST(NtlmTest, AuthenticateLayout) {
  const Bytes lm(24, 0x11);
  const Bytes nt(24, 0x22);
  const Built empty = Authenticate("", "", "", lm, nt);
  EXPECT_TRUE(empty.guardIntact);
  EXPECT_EQ(empty.outLength, 152);
  EXPECT_EQ(ToHex(empty.message),
            ToHex(FromHex("4e544c4d53535000 03000000"
                          " 1800 1800 40000000"  // LM response at 64
                          " 1800 1800 58000000"  // NT response at 88
                          " 0000 0000 40000000 0000 0000 40000000 0000 0000 40000000"
                          " 0000 0000 70000000"  // no session key, offset 112
                          " 02820000")) +
                ToHex(lm) + ToHex(nt));

  // The handshake of the Davenport example, names as 8-bit characters and
  // announced as OEM (flags 0x8202).
  const Responses r = Respond(kDavenportChallenge, "SecREt01");
  const Built named = Authenticate("DOMAIN", "user", "WORKSTATION", r.lm, r.nt);
  EXPECT_TRUE(named.guardIntact);
  EXPECT_EQ(named.outLength, 180);  // 133 bytes
  EXPECT_EQ(ToHex(named.message), ToHex(FromHex("4e544c4d53535000 03000000"
                                                " 1800 1800 55000000 1800 1800 6d000000"
                                                " 0600 0600 40000000 0400 0400 46000000 0b00 0b00 4a000000"
                                                " 0000 0000 85000000 02820000"
                                                " 444f4d41494e 75736572 574f524b53544154494f4e"
                                                " c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56"
                                                " 25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6")));
}

std::uint32_t U32At(const Bytes& m, size_t at) {
  return m[at] | m[at + 1] << 8 | m[at + 2] << 16 | static_cast<std::uint32_t>(m[at + 3]) << 24;
}

TEST(NtlmTest, OffsetsOf256AndMore) {
  // A 268-byte workstation puts the domain at 300: 2C 01 00 00.
  const Built negotiate = Negotiate(std::string(268, 'w'), "D");
  ASSERT_EQ(negotiate.message.size(), 301u);
  EXPECT_EQ(ToHex(Bytes(negotiate.message.begin() + 16, negotiate.message.begin() + 32)),
            "010001002c0100000c010c0120000000");
  EXPECT_EQ(negotiate.message[300], 'D');

  const Built auth =
      Authenticate(std::string(300, 'd'), std::string(200, 'u'), std::string(100, 'w'), Bytes(24, 1), Bytes(24, 2));
  const Bytes& m = auth.message;
  ASSERT_EQ(m.size(), 712u);
  EXPECT_EQ(U32At(m, 16), 664u);  // LM
  EXPECT_EQ(U32At(m, 24), 688u);  // NT
  EXPECT_EQ(ToHex(Bytes(m.begin() + 28, m.begin() + 60)),
            "2c012c0140000000"    // domain: 300 bytes at 64
            "c800c8006c010000"    // user: 200 at 364
            "6400640034020000"    // workstation: 100 at 564
            "00000000c8020000");  // no session key, at the end (712)
  EXPECT_EQ(m[664], 1);
  EXPECT_EQ(m[688], 2);
  EXPECT_EQ(m[711], 2);
}

// Names up to 65535 bytes fit the 16-bit lengths; longer ones cannot be
// described, so nothing is written.
TEST(NtlmTest, NameLengthLimit) {
  const std::string longest(65535, 'n');
  const std::string tooLong(65536, 'n');
  const Bytes r(24, 0);

  const Built fits = Negotiate(longest, "");
  EXPECT_EQ(fits.message.size(), 32u + 65535u);
  EXPECT_EQ(ToHex(Bytes(fits.message.begin() + 24, fits.message.begin() + 28)), "ffffffff");

  for (const Built& refused : {Negotiate(tooLong, ""), Negotiate("", tooLong), Authenticate(tooLong, "", "", r, r),
                               Authenticate("", tooLong, "", r, r), Authenticate("", "", tooLong, r, r)}) {
    EXPECT_EQ(refused.outLength, kUntouched);
    EXPECT_TRUE(refused.guardIntact);
  }
  const Built all = Authenticate(longest, longest, longest, r, r);
  EXPECT_EQ(all.message.size(), 112u + 3 * 65535u);
  EXPECT_EQ(U32At(all.message, 56), 112u + 3 * 65535u);  // session key offset = size
}

TEST(NtlmTest, NullArgumentsWriteNothing) {
  const unsigned char response[24] = {};
  char out[256];
  auto untouched = [&out]() {
    for (char c : out) {
      if (static_cast<std::uint8_t>(c) != kSentinel) return false;
    }
    return true;
  };
  auto reset = [&out]() { std::memset(out, kSentinel, sizeof out); };

  struct Case {
    const char* label;
    void (*call)(char* out, int& outLength, const unsigned char* response);
  };
  const Case cases[] = {
      {"negotiate, no workstation",
       [](char* o, int& n, const unsigned char*) { NTLMAuth::createNegotiateMessage(o, n, nullptr, "D"); }},
      {"negotiate, no domain",
       [](char* o, int& n, const unsigned char*) { NTLMAuth::createNegotiateMessage(o, n, "W", nullptr); }},
      {"negotiate, no buffer",
       [](char*, int& n, const unsigned char*) { NTLMAuth::createNegotiateMessage(nullptr, n, "W", "D"); }},
      {"authenticate, no domain",
       [](char* o, int& n, const unsigned char* r) {
         NTLMAuth::createAuthenticateMessage(o, n, nullptr, "U", "W", r, r);
       }},
      {"authenticate, no user",
       [](char* o, int& n, const unsigned char* r) {
         NTLMAuth::createAuthenticateMessage(o, n, "D", nullptr, "W", r, r);
       }},
      {"authenticate, no workstation",
       [](char* o, int& n, const unsigned char* r) {
         NTLMAuth::createAuthenticateMessage(o, n, "D", "U", nullptr, r, r);
       }},
      {"authenticate, no LM response",
       [](char* o, int& n, const unsigned char* r) {
         NTLMAuth::createAuthenticateMessage(o, n, "D", "U", "W", nullptr, r);
       }},
      {"authenticate, no NT response",
       [](char* o, int& n, const unsigned char* r) {
         NTLMAuth::createAuthenticateMessage(o, n, "D", "U", "W", r, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    int outLength = kUntouched;
    c.call(out, outLength, response);
    EXPECT_EQ(outLength, kUntouched);
    EXPECT_TRUE(untouched());
  }

  unsigned char lm[24];
  unsigned char nt[24];
  const char* text = kDavenportChallenge;
  struct ReadCase {
    const char* challenge;
    const char* password;
    unsigned char* lm;
    unsigned char* nt;
  };
  for (const ReadCase& c : {ReadCase{nullptr, "p", lm, nt}, ReadCase{text, nullptr, lm, nt},
                            ReadCase{text, "p", nullptr, nt}, ReadCase{text, "p", lm, nullptr}}) {
    std::memset(lm, kSentinel, sizeof lm);
    std::memset(nt, kSentinel, sizeof nt);
    NTLMAuth::readChallengeMessage(c.challenge, 0, c.password, c.lm, c.nt);
    EXPECT_EQ(lm[0], kSentinel);
    EXPECT_EQ(nt[0], kSentinel);
  }
}

}  // namespace
