// DES and MD4 come from libcrypto's low-level interface. OpenSSL 3 marks it
// deprecated but keeps it in the default build; the EVP route would need the
// legacy provider for both algorithms, which many systems do not load. The
// deprecation warning is silenced for this file alone (CMakeLists.txt).
//
// Key material is wiped once used: a password hash is as good as the
// password to anyone who can replay a challenge.
#include "waypost/auth/ntlm_crypto.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/md4.h>

#include <cstddef>

namespace waypost::auth {
namespace {

// Spreads 56 key bits over 8 bytes, seven in the upper bits of each, as the
// LM and NTLM algorithms do; the lowest bit becomes the parity bit.
void ExpandDesKey(const std::uint8_t* m, DES_cblock* key) {
  std::uint8_t* k = *key;
  k[0] = m[0];
  k[1] = static_cast<std::uint8_t>((m[0] << 7) | (m[1] >> 1));
  k[2] = static_cast<std::uint8_t>((m[1] << 6) | (m[2] >> 2));
  k[3] = static_cast<std::uint8_t>((m[2] << 5) | (m[3] >> 3));
  k[4] = static_cast<std::uint8_t>((m[3] << 4) | (m[4] >> 4));
  k[5] = static_cast<std::uint8_t>((m[4] << 3) | (m[5] >> 5));
  k[6] = static_cast<std::uint8_t>((m[5] << 2) | (m[6] >> 6));
  k[7] = static_cast<std::uint8_t>(m[6] << 1);
}

// Encrypts one 8-byte block with the DES key made from 7 bytes of key
// material. Weak keys are not refused: the protocol fixes the key.
void DesEncrypt(const std::uint8_t* keyMaterial, const std::uint8_t* in, std::uint8_t* out) {
  DES_cblock key;
  ExpandDesKey(keyMaterial, &key);
  DES_set_odd_parity(&key);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  DES_cblock input;
  DES_cblock output;
  for (int i = 0; i < 8; ++i) input[i] = in[i];
  DES_ecb_encrypt(&input, &output, &schedule, DES_ENCRYPT);
  for (int i = 0; i < 8; ++i) out[i] = output[i];
  OPENSSL_cleanse(&key, sizeof key);
  OPENSSL_cleanse(&schedule, sizeof schedule);
}

}  // namespace

NtlmHash LmHash(std::string_view password) {
  static constexpr std::uint8_t kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
  std::uint8_t upper[14] = {};
  for (std::size_t i = 0; i < sizeof upper && i < password.size(); ++i) {
    const char c = password[i];
    // What toupper does in the C locale, whatever locale the host has set.
    upper[i] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  NtlmHash hash;
  DesEncrypt(upper, kMagic, hash.data());
  DesEncrypt(upper + 7, kMagic, hash.data() + 8);
  OPENSSL_cleanse(upper, sizeof upper);
  return hash;
}

NtlmHash NtHash(std::string_view password) {
  MD4_CTX ctx;
  MD4_Init(&ctx);
  // Widen in small slices, so a long password needs no second copy on the heap.
  std::uint8_t wide[256];
  std::size_t done = 0;
  while (done < password.size()) {
    std::size_t n = 0;
    for (; n < sizeof wide / 2 && done < password.size(); ++n, ++done) {
      wide[2 * n] = static_cast<std::uint8_t>(password[done]);
      wide[2 * n + 1] = 0;
    }
    MD4_Update(&ctx, wide, 2 * n);
  }
  NtlmHash hash;
  MD4_Final(hash.data(), &ctx);
  OPENSSL_cleanse(wide, sizeof wide);
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return hash;
}

NtlmResponse ChallengeResponse(const NtlmHash& hash, const NtlmChallenge& challenge) {
  std::uint8_t key[21] = {};
  for (std::size_t i = 0; i < hash.size(); ++i) key[i] = hash[i];
  NtlmResponse response;
  for (int part = 0; part < 3; ++part) DesEncrypt(key + 7 * part, challenge.data(), response.data() + 8 * part);
  OPENSSL_cleanse(key, sizeof key);
  return response;
}

}  // namespace waypost::auth
