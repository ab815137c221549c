// ExtractHostname and the exclusion test on arbitrary URLs and lists.
// Input: a URL, a NUL byte, an exclusion list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "waypost/core/detector.h"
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
  return 0;
}
