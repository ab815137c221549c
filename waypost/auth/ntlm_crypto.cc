// DES, MD4 and MD5 come from libcrypto's low-level interface, loaded on the
// first NTLM call (libcrypto_calls.h). OpenSSL 3 marks that interface
// deprecated but keeps it in the default build; the EVP route would need the
// legacy provider for MD4 and DES, which many systems do not load. The
// deprecation warning is silenced for this file alone (CMakeLists.txt).
//
// Key material is wiped once used: a password hash is as good as the
// password to anyone who can replay a challenge.
#include "waypost/auth/ntlm_crypto.h"

#include <string.h>

#include "waypost/auth/libcrypto_calls.h"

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
void DesEncrypt(const LibcryptoCalls& crypto, const std::uint8_t* keyMaterial, const std::uint8_t* in,
                std::uint8_t* out) {
  DES_cblock key;
  ExpandDesKey(keyMaterial, &key);
  crypto.desSetOddParity(&key);
  DES_key_schedule schedule;
  crypto.desSetKeyUnchecked(&key, &schedule);
  DES_cblock input;
  DES_cblock output;
  for (int i = 0; i < 8; ++i) input[i] = in[i];
  crypto.desEcbEncrypt(&input, &output, &schedule, DES_ENCRYPT);
  for (int i = 0; i < 8; ++i) out[i] = output[i];
  Wipe(&key, sizeof key);
  Wipe(&schedule, sizeof schedule);
}

void Md5Piece(const LibcryptoCalls& crypto, MD5_CTX* ctx, std::string_view piece) {
  if (!piece.empty()) crypto.md5Update(ctx, piece.data(), piece.size());
}

}  // namespace

void Wipe(void* data, std::size_t length) { explicit_bzero(data, length); }

std::optional<NtlmHash> LmHash(std::string_view password) {
  const LibcryptoCalls* crypto = Libcrypto();
  if (crypto == nullptr) return std::nullopt;
  static constexpr std::uint8_t kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
  std::uint8_t upper[14] = {};
  for (std::size_t i = 0; i < sizeof upper && i < password.size(); ++i) {
    const char c = password[i];
    // What toupper does in the C locale, whatever locale the host has set.
    upper[i] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  NtlmHash hash;
  DesEncrypt(*crypto, upper, kMagic, hash.data());
  DesEncrypt(*crypto, upper + 7, kMagic, hash.data() + 8);
  Wipe(upper, sizeof upper);
  return hash;
}

std::optional<NtlmHash> NtHash(std::string_view password) {
  const LibcryptoCalls* crypto = Libcrypto();
  if (crypto == nullptr) return std::nullopt;
  MD4_CTX ctx;
  crypto->md4Init(&ctx);
  // Widen in small slices, so a long password needs no second copy on the heap.
  std::uint8_t wide[256];
  std::size_t done = 0;
  while (done < password.size()) {
    std::size_t n = 0;
    for (; n < sizeof wide / 2 && done < password.size(); ++n, ++done) {
      wide[2 * n] = static_cast<std::uint8_t>(password[done]);
      wide[2 * n + 1] = 0;
    }
    crypto->md4Update(&ctx, wide, 2 * n);
  }
  NtlmHash hash;
  crypto->md4Final(hash.data(), &ctx);
  Wipe(wide, sizeof wide);
  Wipe(&ctx, sizeof ctx);
  return hash;
}

std::optional<NtlmHash> Md4(const std::uint8_t* data, std::size_t length) {
  const LibcryptoCalls* crypto = Libcrypto();
  if (crypto == nullptr) return std::nullopt;
  MD4_CTX ctx;
  crypto->md4Init(&ctx);
  if (length != 0) crypto->md4Update(&ctx, data, length);
  NtlmHash hash;
  crypto->md4Final(hash.data(), &ctx);
  Wipe(&ctx, sizeof ctx);
  return hash;
}

std::optional<NtlmResponse> ChallengeResponse(const NtlmHash& hash, const NtlmChallenge& challenge) {
  const LibcryptoCalls* crypto = Libcrypto();
  if (crypto == nullptr) return std::nullopt;
  std::uint8_t key[21] = {};
  for (std::size_t i = 0; i < hash.size(); ++i) key[i] = hash[i];
  NtlmResponse response;
  for (int part = 0; part < 3; ++part) {
    DesEncrypt(*crypto, key + 7 * part, challenge.data(), response.data() + 8 * part);
  }
  Wipe(key, sizeof key);
  return response;
}

std::optional<NtlmHash> HmacMd5(const std::uint8_t* key, std::size_t keyLength, std::string_view a, std::string_view b,
                                std::string_view c) {
  const LibcryptoCalls* crypto = Libcrypto();
  constexpr std::size_t kBlock = 64;
  if (crypto == nullptr || keyLength > kBlock) return std::nullopt;
  std::uint8_t pad[kBlock] = {};
  for (std::size_t i = 0; i < keyLength; ++i) pad[i] = key[i];
  for (std::uint8_t& p : pad) p ^= 0x36;
  MD5_CTX ctx;
  crypto->md5Init(&ctx);
  crypto->md5Update(&ctx, pad, kBlock);
  Md5Piece(*crypto, &ctx, a);
  Md5Piece(*crypto, &ctx, b);
  Md5Piece(*crypto, &ctx, c);
  NtlmHash inner;
  crypto->md5Final(inner.data(), &ctx);
  for (std::uint8_t& p : pad) p ^= 0x36 ^ 0x5c;
  crypto->md5Init(&ctx);
  crypto->md5Update(&ctx, pad, kBlock);
  crypto->md5Update(&ctx, inner.data(), inner.size());
  NtlmHash mac;
  crypto->md5Final(mac.data(), &ctx);
  Wipe(pad, sizeof pad);
  Wipe(inner.data(), inner.size());
  Wipe(&ctx, sizeof ctx);
  return mac;
}

std::optional<NtlmHash> NtowfV2(const NtlmHash& ntHash, std::string_view userAndDomainUtf16) {
  return HmacMd5(ntHash.data(), ntHash.size(), userAndDomainUtf16);
}

}  // namespace waypost::auth
