// The prefs.js reader and Netscape's exclusion test on arbitrary input.
// Input: a preference name, a NUL byte, the file's contents. The exclusion
// test takes the file's first line as the URL and the rest as the list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string name = input.substr(0, split);
  std::string contents = split == std::string::npos ? std::string() : input.substr(split + 1);

  if (!contents.empty()) {
    FILE* file = fmemopen(contents.data(), contents.size(), "r");
    if (file != nullptr) {
      char* value = nullptr;
      GetPrefsValue(file, name.c_str(), &value);
      // A value is cut from one read of at most 1023 characters.
      if (value != nullptr && std::strlen(value) > 1023) __builtin_trap();
      delete[] value;
      std::fclose(file);
    }
  }

  static CWaypost detector(nullptr, nullptr, std::make_shared<waypost::MemoryRegistry>(),
                           std::make_shared<waypost::MapEnvironment>());
  const size_t lineEnd = contents.find('\n');
  const std::string url = contents.substr(0, lineEnd);
  const std::string list = lineEnd == std::string::npos ? std::string() : contents.substr(lineEnd + 1);
  detector._useProxy(url.c_str(), list.c_str());
  return 0;
}
