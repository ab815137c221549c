// The proxy's NTLM challenge text through the Base64 decoder and
// readChallengeMessage. Input: the challenge text, a NUL byte, the password.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "waypost/auth/base64.h"
#include "waypost/auth/ntlm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string challenge = input.substr(0, split);
  const std::string password = split == std::string::npos ? std::string() : input.substr(split + 1);

  unsigned char lm[24];
  unsigned char nt[24];
  NTLMAuth::readChallengeMessage(challenge.c_str(), static_cast<int>(challenge.size()), password.c_str(), lm, nt);

  // The decoder with a small buffer: nothing may be stored past outSize.
  unsigned char out[16];
  std::memset(out, 0xA5, sizeof out);
  const int outSize = size > 0 ? data[0] % 12 : 0;
  Base64Decode(challenge.c_str(), out, outSize);
  for (size_t i = static_cast<size_t>(outSize); i < sizeof out; ++i) {
    if (out[i] != 0xA5) __builtin_trap();
  }
  return 0;
}
