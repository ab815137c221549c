// See registry_read.h.
#include "waypost/core/registry_read.h"

#include <cstring>
#include <optional>

#include "waypost/platform/registry_source.h"

namespace waypost {

char* ReadRegistryValue(const RegistrySource& registry, RegistryRoot root, const char* subkey, const char* valueName,
                        unsigned int size, unsigned int* type) {
  if (subkey == nullptr) return nullptr;
  std::optional<RegistryValue> value = registry.Read(root, subkey, valueName);
  if (type != nullptr) *type = 0;
  if (!value || value->data.size() > size) return nullptr;
  if (type != nullptr) *type = value->type;
  char* out = new char[value->data.size() + 1];
  std::memcpy(out, value->data.data(), value->data.size());
  out[value->data.size()] = '\0';
  return out;
}

}  // namespace waypost
