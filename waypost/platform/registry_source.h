// Where registry values come from. On Linux there is no registry: the source
// reads regedit export files or Wine hive files (see reg_file_registry.h);
// tests hand a detector an in-memory source.
#ifndef WAYPOST_PLATFORM_REGISTRY_SOURCE_H_
#define WAYPOST_PLATFORM_REGISTRY_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace waypost {

enum class RegistryRoot {
  kClassesRoot,   // HKEY_CLASSES_ROOT
  kCurrentUser,   // HKEY_CURRENT_USER
  kLocalMachine,  // HKEY_LOCAL_MACHINE
};

// Windows value types, with the numbers regedit writes in hex(N).
enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// A value as RegQueryValueExA would hand it over: string types as 8-bit text
// with their terminating NUL, a dword as four little-endian bytes.
struct RegistryValue {
  uint32_t type = kRegNone;
  std::string data;
};

class RegistrySource {
 public:
  virtual ~RegistrySource() = default;

  // The value `name` (null: the key's default value) of `key` below `root`.
  // Key paths compare without case, as Windows compares them.
  virtual std::optional<RegistryValue> Read(RegistryRoot root, std::string_view key, const char* name) const = 0;

  // Whether the key exists (a key can exist with no values).
  virtual bool HasKey(RegistryRoot root, std::string_view key) const = 0;

  // Called at the start of each detection so a source backed by files can
  // notice that they changed. Returns the problems found in the files since
  // the last call (bad lines, unreadable files), one line each, so that each
  // problem is reported once.
  virtual std::vector<std::string> Refresh() { return {}; }
};

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_REGISTRY_SOURCE_H_
