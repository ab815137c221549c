// The static library's engine: linked in, so tools and tests built on the
// static library need no module beside them.
#include "waypost/pac/engine_module.h"
#include "waypost/pac/host_resolver.h"

namespace waypost::pac {

std::shared_ptr<HostResolver> LibraryEngineHost::Resolver() { return CurrentHostResolver(); }

ScriptEngine* LoadScriptEngine(CWaypost&) {
  static LibraryEngineHost host;
  return waypost_script_engine(kEngineInterfaceVersion, WAYPOST_PROJECT_VERSION, &host);
}

}  // namespace waypost::pac
