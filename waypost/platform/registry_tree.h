// The keys and values read from registry files, seen as Windows shows them:
//  - HKEY_CLASSES_ROOT is HKCU\Software\Classes laid over
//    HKLM\Software\Classes: a value of the user's key wins, the machine's
//    shows through where the user's key lacks it;
//  - a key marked as a symbolic link leads to its target, as Wine's saved
//    System\CurrentControlSet leads to System\ControlSet001.
#ifndef WAYPOST_PLATFORM_REGISTRY_TREE_H_
#define WAYPOST_PLATFORM_REGISTRY_TREE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "waypost/platform/memory_registry.h"
#include "waypost/platform/registry_source.h"

namespace waypost {

class RegistryTree : public RegistrySource {
 public:
  // The writes an import makes, where Windows puts them: under
  // HKEY_CLASSES_ROOT a new key goes to HKLM\Software\Classes, a value to
  // HKCU\Software\Classes when the key exists there, else to HKLM; deleting
  // under HKEY_CLASSES_ROOT deletes from both, so the merged view loses it.
  //
  // Writes the values of one key. The key is looked up once, when the
  // writer is made, so that a key with many values costs its name's length
  // once. Valid until a key is deleted or the tree cleared.
  class KeyWriter {
   public:
    // An empty `name` is the default value.
    void Set(const std::string& name, RegistryValue value);
    void Delete(const std::string& name);

   private:
    friend class RegistryTree;
    MemoryRegistry::Values* m_target{nullptr};  // where values are set
    MemoryRegistry::Values* m_also{nullptr};    // under HKCR, the machine's key that deletions also reach
  };
  // Creates the key if need be and returns its writer.
  KeyWriter OpenKey(RegistryRoot root, std::string_view key);
  void DeleteKey(RegistryRoot root, std::string_view key);
  // Marks `key` as a symbolic link. Its "SymbolicLinkValue" (REG_LINK, UTF-16LE)
  // names the target as an NT path: \Registry\Machine\... is HKLM,
  // \Registry\User\<sid>\... is taken as HKCU.
  void MarkLink(RegistryRoot root, std::string_view key);
  void Clear();

  std::optional<RegistryValue> Read(RegistryRoot root, std::string_view key, const char* name) const override;
  bool HasKey(RegistryRoot root, std::string_view key) const override;

 private:
  // Where `key` leads through the links on its path; nullopt when no link
  // is on it, when links go round in a circle, or when the key is too long.
  std::optional<std::pair<RegistryRoot, std::string>> Resolve(RegistryRoot root, std::string_view key) const;
  std::optional<RegistryValue> ReadResolved(RegistryRoot root, std::string_view key, const char* name) const;
  bool HasKeyResolved(RegistryRoot root, std::string_view key) const;

  MemoryRegistry m_values;
  MemoryRegistry m_links;  // one key per link, no values
  bool m_hasLinks{false};
};

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_REGISTRY_TREE_H_
