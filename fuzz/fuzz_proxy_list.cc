// A script's FindProxyForURL answer through the list form's parser and the
// answer form's hand-over to the caller's buffer. Input: one byte choosing
// the buffer size (0-63), then the answer text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "waypost/pac/proxy_list.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int bufferSize = data[0] % 64;
  const std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);

  Vec<ProxyDefStruct> list;
  const int result = waypost::pac::AppendProxyEntries(answer, list);
  if (result != 0 && result != 1) __builtin_trap();
  // At most one entry per element (one more than there are separators);
  // 0 exactly when something was appended.
  size_t elements = 1;
  for (char c : answer) elements += c == ';' ? 1 : 0;
  if (static_cast<size_t>(list.count) > elements) __builtin_trap();
  if ((result == 0) != (list.count > 0)) __builtin_trap();
  for (int i = 0; i < list.count; ++i) {
    const std::string& host = list.data[i].host;
    const int port = list.data[i].port;
    if (host.find(';') != std::string::npos) __builtin_trap();
    if (!host.empty() && (IsSpace(host.front()) || IsSpace(host.back()))) __builtin_trap();
    // A proxy has a port a socket can take; DIRECT has none.
    if (host.empty() ? port != 0 : (port < 1 || port > 65535)) __builtin_trap();
  }

  // The hand-over never writes past the caller's size.
  char buffer[64 + 8];
  std::memset(buffer, 0x5A, sizeof buffer);
  int inOut = bufferSize;
  const int copied = waypost::pac::CopyAnswer(answer, buffer, &inOut);
  for (size_t i = static_cast<size_t>(bufferSize); i < sizeof buffer; ++i) {
    if (buffer[i] != 0x5A) __builtin_trap();
  }
  if (inOut != static_cast<int>(answer.size()) + 1) __builtin_trap();
  if (copied == 0 && std::memcmp(buffer, answer.data(), answer.size()) != 0) __builtin_trap();
  return 0;
}
