// The static library's engine: linked in, so tools and tests built on the
// static library need no module beside them.
#include "waypost/pac/engine_module.h"

namespace waypost::pac {

ScriptEngine* LoadScriptEngine(std::string&) {
  return waypost_script_engine(kEngineInterfaceVersion, WAYPOST_PROJECT_VERSION);
}

}  // namespace waypost::pac
