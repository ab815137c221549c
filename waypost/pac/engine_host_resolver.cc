// Inside the engine module: scripts resolve names with the library's
// resolver, which tests replace, not with a second copy of its state.
#include "waypost/pac/engine_module.h"
#include "waypost/pac/host_resolver.h"

namespace waypost::pac {

std::shared_ptr<HostResolver> CurrentHostResolver() {
  EngineHost* host = EngineHostOfModule();
  return host != nullptr ? host->Resolver() : nullptr;
}

}  // namespace waypost::pac
