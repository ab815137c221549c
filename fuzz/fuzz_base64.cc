// The Base64 decoder on arbitrary text with buffers of every small size, and
// the encoder's round trip. Input: one byte choosing the decoder's buffer
// size (0-47), then the text (and, for the round trip, the data).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "waypost/auth/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int outSize = data[0] % 48;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Nothing stored past outSize, whatever the text.
  unsigned char out[48 + 16];
  std::memset(out, 0xA5, sizeof out);
  const int decoded = Base64Decode(text.c_str(), out, outSize);
  if (decoded < 0) __builtin_trap();
  for (size_t i = static_cast<size_t>(outSize); i < sizeof out; ++i) {
    if (out[i] != 0xA5) __builtin_trap();
  }

  // Encoding the same bytes and decoding the text gives them back.
  const unsigned length = static_cast<unsigned>(size - 1);
  std::vector<char> encoded(4 * ((length + 2) / 3) + 1);
  const int chars = Base64Encode(data + 1, length, encoded.data());
  if (chars != static_cast<int>(encoded.size()) - 1 || std::strlen(encoded.data()) != encoded.size() - 1) {
    __builtin_trap();
  }
  std::vector<unsigned char> back(length + 1);
  if (Base64Decode(encoded.data(), back.data(), static_cast<int>(length)) != static_cast<int>(length)) {
    __builtin_trap();
  }
  if (length > 0 && std::memcmp(back.data(), data + 1, length) != 0) __builtin_trap();
  return 0;
}
