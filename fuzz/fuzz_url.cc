// ExtractHostname, the exclusion test and the host-and-port reader on
// arbitrary URLs and lists.
// Input: a URL, a NUL byte, an exclusion list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/host_port.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string url = input.substr(0, split);
  std::string list = split == std::string::npos ? std::string() : input.substr(split + 1);

  char host[16] = "";
  char path[16] = "";
  int port = 0;
  // Small buffers: every cut must stay inside them.
  if (CWaypost::ExtractHostname(url.c_str(), host, 15, &port, path, 15) &&
      (std::strlen(host) > 15 || std::strlen(path) > 15)) {
    __builtin_trap();
  }

  static CWaypost detector(nullptr, nullptr, std::make_shared<waypost::MemoryRegistry>(),
                           std::make_shared<waypost::MapEnvironment>());
  detector.IsInExclusionList(url.c_str(), list.data());

  // The host-and-port reader: whatever it understands is a usable proxy.
  if (const std::optional<waypost::HostPort> hp = waypost::ParseHostPort(input)) {
    if (hp->host.empty() || hp->port < 0 || hp->port > 65535) __builtin_trap();
    for (const char c : hp->host) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f || c == ' ') __builtin_trap();
    }
  }
  return 0;
}
