// A registry held in memory: the store behind the file-backed source, and the
// fake that tests hand to a detector.
#ifndef WAYPOST_PLATFORM_MEMORY_REGISTRY_H_
#define WAYPOST_PLATFORM_MEMORY_REGISTRY_H_

#include <map>
#include <string>
#include <string_view>

#include "waypost/platform/registry_source.h"

namespace waypost {

class MemoryRegistry : public RegistrySource {
 public:
  // Creates the key (and nothing else) if it does not exist.
  void CreateKey(RegistryRoot root, std::string_view key);
  // Sets a value; a null or empty name sets the default value.
  void Set(RegistryRoot root, std::string_view key, const char* name, RegistryValue value);
  // Convenience: a REG_SZ value with its terminator.
  void SetString(RegistryRoot root, std::string_view key, const char* name, std::string_view text);
  // Convenience: a REG_DWORD value.
  void SetDword(RegistryRoot root, std::string_view key, const char* name, uint32_t number);
  void DeleteValue(RegistryRoot root, std::string_view key, const char* name);
  // Deletes the key and every key below it.
  void DeleteKey(RegistryRoot root, std::string_view key);
  void Clear() { m_keys.clear(); }

  // For a reader that sets many values of one key: the key is looked up once,
  // not once per value. A key's values, by folded name ("" is the default).
  using Values = std::map<std::string, RegistryValue>;
  // The values of `key`, the key created if need be. Valid until the key is
  // deleted or the store cleared.
  Values& OpenKey(RegistryRoot root, std::string_view key);
  // A value name as Values holds it: folded to lower case; null is "".
  static std::string ValueName(const char* name);

  std::optional<RegistryValue> Read(RegistryRoot root, std::string_view key, const char* name) const override;
  bool HasKey(RegistryRoot root, std::string_view key) const override;

 private:
  // Keys and value names fold to lower case; "" is the default value.
  static std::string KeyOf(RegistryRoot root, std::string_view key);
  std::map<std::string, Values> m_keys;
};

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_MEMORY_REGISTRY_H_
