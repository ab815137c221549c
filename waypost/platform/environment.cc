#include "waypost/platform/environment.h"

#include <cstdlib>

namespace waypost {

std::optional<std::string> ProcessEnvironment::Get(const char* name) const {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> MapEnvironment::Get(const char* name) const {
  auto it = m_vars.find(name);
  if (it == m_vars.end()) return std::nullopt;
  return it->second;
}

}  // namespace waypost
