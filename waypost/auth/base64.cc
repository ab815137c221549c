// Base64: not built yet.
#include "waypost/auth/base64.h"

int Base64Encode(const unsigned char*, unsigned int, char* out) {
  if (out != nullptr) out[0] = '\0';
  return 0;
}

int Base64Decode(const char*, unsigned char*, int) { return 0; }
