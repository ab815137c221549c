// The engine's process-wide state, shared by the files that make up
// engine_thread.h's classes. Internal to pac/; includes the engine's headers.
//
//   engine_process.cc  start (JS_Init) and shut-down, the parent runtime and
//                      the self-hosted code every context needs
//   engine_thread.cc   each thread's context and the realms in it
//   engine_scripts.cc  compiled scripts: per thread, shared, kept on disk
//   engine_budget.cc   run limits, the watchdog's stops, memory per context
#ifndef WAYPOST_PAC_ENGINE_PROCESS_H_
#define WAYPOST_PAC_ENGINE_PROCESS_H_

#include <jsapi.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "waypost/pac/watchdog.h"

namespace waypost::pac::engine {

enum State : int { kNotStarted, kRunning, kFailed, kShuttingDown, kShutDown };

// The process lock: guards everything here except g_state.
extern std::mutex g_mutex;
extern std::atomic<int> g_state;
// Watches every thread's engine (its list, under the process lock).
extern Watchdog g_watchdog;
// Under the process lock: whether any thread made a context yet, and the
// contexts made with the parent runtime and not destroyed yet.
extern bool g_made_a_context;
extern size_t g_live_children;

// Steady clock, nanoseconds.
int64_t NowNs();

// Names this engine build: its version and the library file's size and
// change time, so that an updated library never reads an older cache.
const std::string& EngineBuildId();
// ":size:mtime" of the library file that holds `symbol`; empty when unknown.
std::string LibraryFileId(void* symbol);
// Cache files named after the engine build: one of each kind per build.
std::string CacheFileName(const char* kind);

// Decodes the engine's self-hosted code into the runtime of `cx`: from the
// start-up cache when there is one, otherwise compiled, and then saved there.
bool InitSelfHosted(JSContext* cx);
// The parent runtime of every thread's context but the process's first;
// null when it could not start, and then each context decodes the
// self-hosted code itself.
JSRuntime* ParentRuntimeOrNull();

}  // namespace waypost::pac::engine

#endif  // WAYPOST_PAC_ENGINE_PROCESS_H_
