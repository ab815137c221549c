// The static library's engine: linked in, so tools and tests built on the
// static library need no module beside them.
#include "waypost/pac/engine_module.h"
#include "waypost/pac/runner_client.h"

namespace waypost::pac {

ScriptEngine* LoadScriptEngine(std::string&) {
  return waypost_script_engine(kEngineInterfaceVersion, WAYPOST_PROJECT_VERSION);
}

// The engine is in the process from the start: only it can tell a host's
// SpiderMonkey from its own.
bool HostCarriesScriptEngine() {
  std::string why;
  const ScriptEngine* engine = LoadScriptEngine(why);
  return engine != nullptr && engine->HostHasEngine();
}

}  // namespace waypost::pac
