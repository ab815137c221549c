// The start-up cache reader on arbitrary files: the header, length and
// checksum of a cache file, and the key fields of a kept compiled script.
// Input: one byte that picks the case, then the bytes:
//   0  the bytes are the whole file
//   1  the bytes are a payload written as the cache writes it (a valid
//      header and checksum), read back as a kept script
//   2  a key from the bytes (build, NUL, path, NUL, text) kept, then read
//      with the same key and with another
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz/fuzz_engine_support.h"
#include "fuzz/fuzz_support.h"
#include "waypost/pac/startup_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const std::string dir = waypost::fuzz::ScratchFolder();
  const std::string name = "cache.bin";
  const waypost::pac::KeptScriptKey key{"build-1", "/etc/proxy-prelude.js", "function FindProxyForURL(){}"};
  switch (data[0] % 3) {
    case 0: {
      {
        std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      (void)waypost::pac::ReadStartupCache(dir, name);
      (void)waypost::pac::ReadKeptScript(dir, name, key);
      break;
    }
    case 1: {
      if (!waypost::pac::WriteStartupCache(dir, name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        break;
      const auto whole = waypost::pac::ReadStartupCache(dir, name);
      // What was written whole reads back whole.
      if (!whole || whole->size() != bytes.size() ||
          (!bytes.empty() && std::memcmp(whole->data(), bytes.data(), bytes.size()) != 0))
        __builtin_trap();
      (void)waypost::pac::ReadKeptScript(dir, name, key);
      break;
    }
    case 2: {
      const std::vector<std::string_view> parts = waypost::fuzz::Parts(bytes, 4);
      const waypost::pac::KeptScriptKey own{parts[0], parts[1], parts[2]};
      const auto encoded = reinterpret_cast<const uint8_t*>(parts[3].data());
      if (!waypost::pac::WriteKeptScript(dir, name, own, encoded, parts[3].size())) break;
      const auto kept = waypost::pac::ReadKeptScript(dir, name, own);
      if (!kept || kept->size() != parts[3].size()) __builtin_trap();
      const bool same = own.build == key.build && own.path == key.path && own.text == key.text;
      if (waypost::pac::ReadKeptScript(dir, name, key).has_value() != same) __builtin_trap();
      break;
    }
  }
  return 0;
}
