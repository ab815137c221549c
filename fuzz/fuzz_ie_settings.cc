// Internet Explorer's manual settings as the registry holds them, through
// GetProxy: ProxyServer, ProxyOverride and ProxyEnable are the fuzzer's,
// and so is the URL. Input: the URL, then ProxyServer, then ProxyOverride,
// then ProxyEnable's bytes, separated by NUL bytes. The host buffer is small
// so that every cut is exercised.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"

namespace {

constexpr const char kIEKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::vector<std::string> Fields(const std::string& input, size_t count) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < count) {
    const size_t end = input.find('\0', start);
    if (end == std::string::npos) break;
    fields.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  fields.push_back(start <= input.size() ? input.substr(start) : std::string());
  fields.resize(count);
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> f = Fields(std::string(reinterpret_cast<const char*>(data), size), 4);
  auto registry = std::make_shared<waypost::MemoryRegistry>();
  using waypost::RegistryRoot;
  if (!f[1].empty()) registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", f[1]);
  if (!f[2].empty()) registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyOverride", f[2]);
  if (!f[3].empty()) {
    waypost::RegistryValue enable;
    enable.type = waypost::kRegDword;
    enable.data = f[3];
    registry->Set(RegistryRoot::kLocalMachine, kIEKey, "ProxyEnable", enable);
  }
  CWaypost detector(nullptr, nullptr, registry, std::make_shared<waypost::MapEnvironment>());

  constexpr int kHostChars = 12;
  char host[kHostChars + 1 + 8];
  std::memset(host, 0x5A, sizeof host);
  int port = -1;
  const int result = detector.GetProxy(f[0].c_str(), host, kHostChars, &port);
  if (result != 0 && result != 1) __builtin_trap();
  for (size_t i = kHostChars + 1; i < sizeof host; ++i) {
    if (host[i] != 0x5A) __builtin_trap();
  }
  if (std::memchr(host, '\0', kHostChars + 1) == nullptr) __builtin_trap();
  if (result == 0 && (host[0] != '\0' || port != 0)) __builtin_trap();
  return 0;
}
