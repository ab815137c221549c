// Placeholder until the file parser lands: an empty registry.
#include "waypost/platform/reg_file_registry.h"

#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"

namespace waypost {

class RegFileRegistry::Impl {
 public:
  MemoryRegistry store;
};

RegFileRegistry::RegFileRegistry(std::vector<RegistryFile>) : m_impl(std::make_unique<Impl>()) {}
RegFileRegistry::~RegFileRegistry() = default;

std::vector<RegistryFile> RegFileRegistry::FilesFromList(std::string_view) { return {}; }

std::unique_ptr<RegistrySource> RegFileRegistry::FromEnvironment(const Environment&) {
  return std::make_unique<RegFileRegistry>(std::vector<RegistryFile>{});
}

std::optional<RegistryValue> RegFileRegistry::Read(RegistryRoot root, std::string_view key,
                                                   const char* name) const {
  return m_impl->store.Read(root, key, name);
}

bool RegFileRegistry::HasKey(RegistryRoot root, std::string_view key) const {
  return m_impl->store.HasKey(root, key);
}

std::vector<std::string> RegFileRegistry::Refresh() { return {}; }

}  // namespace waypost
