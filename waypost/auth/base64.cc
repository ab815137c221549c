// Base64 for proxy credentials and NTLM messages. The decoder is lenient on
// purpose: proxies hand us header values with leading blanks and trailing
// text, and we only ever need the first run of Base64 characters.
//
// The decoding table is a compile-time constant, so detectors on several
// threads can decode at once without any first-use initialisation.
#include "waypost/auth/base64.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 64;

constexpr std::array<std::uint8_t, 256> MakeDecodingTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  for (std::uint8_t v = 0; v < 64; ++v) table[static_cast<unsigned char>(kAlphabet[v])] = v;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecodingTable = MakeDecodingTable();

// The largest input whose text length, 4 * ceil(length / 3), still fits the
// int that Base64Encode returns.
constexpr unsigned int kMaxEncodableLength = (INT_MAX / 4) * 3;

std::uint8_t SixBits(char c) { return kDecodingTable[static_cast<unsigned char>(c)]; }

}  // namespace

int Base64Encode(const unsigned char* data, unsigned int length, char* out) {
  if (out == nullptr) return 0;
  if (length > kMaxEncodableLength) {
    // The count would not fit the result; refuse rather than return a wrong one.
    out[0] = '\0';
    return -1;
  }
  if (data == nullptr) length = 0;

  char* p = out;
  unsigned int i = 0;
  for (; length - i >= 3; i += 3) {
    const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    *p++ = kAlphabet[b0 >> 2];
    *p++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *p++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *p++ = kAlphabet[b2 & 63];
  }
  const unsigned int rest = length - i;
  if (rest > 0) {
    const unsigned b0 = data[i];
    const unsigned b1 = rest == 2 ? data[i + 1] : 0;
    *p++ = kAlphabet[b0 >> 2];
    *p++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *p++ = rest == 2 ? kAlphabet[(b1 & 15) << 2] : '=';
    *p++ = '=';
  }
  *p = '\0';
  return static_cast<int>(p - out);
}

int Base64Decode(const char* text, unsigned char* out, int outSize) {
  if (text == nullptr) return 0;
  if (out == nullptr || outSize < 0) outSize = 0;

  while (*text == ' ' || *text == '\t') ++text;
  // The data ends at the first byte outside the alphabet: '=', a line
  // break, the terminator, anything. Nothing after it is looked at.
  std::size_t n = 0;
  while (SixBits(text[n]) != kNotInAlphabet) ++n;

  // Three bytes per full group; a last group of three characters gives two
  // bytes, of one or two characters one byte.
  const std::size_t fullGroups = n / 4;
  const std::size_t rest = n % 4;
  std::size_t result = fullGroups * 3;
  if (rest == 3) {
    result += 2;
  } else if (rest != 0) {
    result += 1;
  }

  // Every stored byte is a complete, correct byte of the data: when the
  // data is longer than the buffer we store its first outSize bytes.
  const std::size_t limit = static_cast<std::size_t>(outSize);
  std::size_t stored = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (std::size_t i = 0; i < n && stored < limit; ++i) {
    bits = (bits << 6) | SixBits(text[i]);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out[stored++] = static_cast<unsigned char>(bits >> bitCount);
      bits &= (1u << bitCount) - 1;
    }
  }
  // A single character left over (4k + 1 characters, which correct Base64
  // never has) still counts as a byte: its six bits are the upper bits.
  if (rest == 1 && stored < limit && stored + 1 == result) {
    out[stored++] = static_cast<unsigned char>(bits << 2);
  }

  return result > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(result);
}
