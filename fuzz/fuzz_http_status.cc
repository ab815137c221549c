// The connection test's reading of a server's or proxy's answer: any chunk
// of bytes, as one read hands it over.
#include <cstddef>
#include <cstdint>
#include <string>

#include "waypost/debugtool/http_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string chunk(reinterpret_cast<const char*>(data), size);
  const int status = ParseHttpStatus(chunk.c_str());
  // No status without the protocol's name (the text ends at a NUL byte).
  const std::string text(chunk.c_str());
  if (status != 0 && text.find("HTTP") == std::string::npos && text.find("http") == std::string::npos) {
    __builtin_trap();
  }
  // The head of an answer, as the handshakes read it.
  const waypost::ProxyAnswer answer = waypost::ReadProxyAnswer(chunk);
  if (answer.status < 0 || answer.status > 999) __builtin_trap();
  return 0;
}
