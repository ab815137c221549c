// Firefox's profiles.ini and installs.ini readers on arbitrary input, and the
// choice of the default profile from them.
// Input: profiles.ini, a NUL byte, installs.ini.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "waypost/sources/firefox_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = waypost::fuzz::Parts(input, 2);
  for (const std::string_view text : parts) {
    for (const waypost::sources::MozIniSection& section : waypost::sources::ParseMozIni(text)) {
      // Each key once per section, as read.
      for (const auto& [key, value] : section.values) {
        if (section.Get(key) != &value) __builtin_trap();
      }
    }
  }
  waypost::fuzz::MemoryFiles files;
  files.Add("/root/profiles.ini", std::string(parts[0]));
  if (!parts[1].empty()) files.Add("/root/installs.ini", std::string(parts[1]));
  waypost::fuzz::Silent diagnostics;
  const std::optional<std::string> folder = waypost::sources::FindDefaultFirefoxProfile("/root", files, diagnostics);
  if (folder && folder->empty()) __builtin_trap();
  return 0;
}
