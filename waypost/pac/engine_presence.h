// Which SpiderMonkey this engine code runs on, and whether the process has
// another one. Internal to pac/; engine side.
//
// The engine's own libmozjs is the one its calls bind to (the object that
// holds JS_NewContext as this code reaches it), found in the dynamic linker's
// list of loaded objects, never by file name: a host may have loaded another
// libmozjs first (another version, or a copy of its own), and the allocation
// guard (allocation_guard.h) must patch ours, not the host's.
#ifndef WAYPOST_PAC_ENGINE_PRESENCE_H_
#define WAYPOST_PAC_ENGINE_PRESENCE_H_

#include <link.h>

namespace waypost::pac {

// The loaded object that holds the engine this code calls; null when the
// dynamic linker cannot say.
const struct link_map* OwnEngineLibrary();

// True when the process has a SpiderMonkey besides ours, before ours
// started: a libmozjs other than OwnEngineLibrary(), or our libmozjs already
// started by someone else (the host called JS_Init). Starting ours then
// would crash the process (JS_Init twice) or run two engines side by side;
// the library runs its scripts in the runner instead (runner_client.h).
// False once this engine has started.
bool OtherEngineInProcess();

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_ENGINE_PRESENCE_H_
