// Scripts run in a helper process, the script runner (runner_main.cc),
// instead of in the host's. Internal to the library.
//
// SpiderMonkey can be started once per process. A host that carries its own
// (gjs and GNOME Shell link the same libmozjs-102, other programs another
// version) would die at the library's first script (JS_Init a second time),
// and the library's exit handler would shut the host's engine down. So the
// library runs scripts in the runner when the process has a SpiderMonkey
// before the library's engine starts, or when the host asks for it
// (CWaypost::UseScriptRunner, WAYPOST_PAC_PROCESS=1). Every other host runs
// them in process: the runner costs a process start on the first script.
//
// What changes for the caller: nothing but the cost. The scripts' errors,
// alerts and settings reach the detector that started them, and their name
// lookups its resolver. When the runner crashes, or gives no answer within
// its time limit plus a grace and is stopped, the request under way fails
// (GetProxyFromPAC's -99) with a level-1 diagnostic:
//   "GetProxyFromPAC: the script runner was stopped by signal 11 (Segmentation
//    fault); the next request starts a new one"
// and the next request starts a new runner, in which every context that
// lived in the old one starts again when it is next used.
//
// Threads: any number of detectors on any threads share one runner; it
// serves one request at a time.
#ifndef WAYPOST_PAC_RUNNER_CLIENT_H_
#define WAYPOST_PAC_RUNNER_CLIENT_H_

#include <string>

namespace waypost::pac {

class ScriptEngine;

// The engine whose contexts live in the runner; never null.
ScriptEngine* RunnerScriptEngine();

// The runner's file: set by hand (tests built on the static library), else
// found from this library's own file, as the engine module is (never
// through a search path): first the libexec folder of the installation,
// then the "waypost" folder beside the library (the build tree). Empty, with
// `why` set, when there is none.
std::string ScriptRunnerPath(std::string& why);
void SetScriptRunnerPath(const std::string& path);

// The engine for a detector's next script: the runner when `asked` or when
// the process has a SpiderMonkey of its own (HostCarriesScriptEngine),
// otherwise the in-process one (LoadScriptEngine). Null with the diagnostic
// line in `why` when the in-process engine cannot be loaded.
ScriptEngine* ChooseScriptEngine(bool asked, std::string& why);

// Whether a SpiderMonkey other than the library's own engine is in the
// process (a libmozjs loaded before the library's, or an engine started by
// someone else). Defined beside LoadScriptEngine (engine_loader.cc,
// engine_linked.cc).
bool HostCarriesScriptEngine();

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_RUNNER_CLIENT_H_
