// Engine start-up and shut-down, and the runtime state every thread's
// context shares. See engine_thread.h for the model and engine_process.h for
// the files.
//
// Why the shut-down is careful: a process that called JS_Init and exits
// without JS_ShutDown crashes in one of the engine's static destructors, and
// JS_ShutDown must come after the contexts are gone. Thread-local destructors
// run before atexit handlers, so each ending thread (the main thread too)
// destroys its own context, and an atexit handler registered at JS_Init shuts
// the engine down. Contexts of threads still running at exit are left alone.
#include "waypost/pac/engine_process.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>

#include <js/BuildId.h>
#include <js/Initialization.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "waypost/pac/allocation_guard.h"
#include "waypost/pac/engine_presence.h"
#include "waypost/pac/engine_thread.h"
#include "waypost/pac/helper_threads.h"
#include "waypost/pac/startup_cache.h"

// Present only in sanitizer builds, where the sanitizer's allocator replaces
// malloc and mallinfo2 reports nothing.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
// Present only with the leak checker; see ParentMain.
extern "C" void __lsan_disable() __attribute__((weak));

namespace waypost::pac {
namespace engine {

namespace {

// How often the watchdog looks while runs are under way, and how long it
// keeps looking without any before it sleeps until the next run.
constexpr int64_t kWatchTickNs = 25'000'000;
constexpr int kIdleTicksBeforeSleep = 40;
// How long the exit handler waits for scripts on other threads to stop.
constexpr int64_t kExitWaitNs = 2'000'000'000;

}  // namespace

std::mutex g_mutex;
std::atomic<int> g_state{kNotStarted};
Watchdog g_watchdog(g_mutex, Watchdog::Limits{kWatchTickNs, kIdleTicksBeforeSleep, kScriptMemoryBytes},
                    ProcessHeapInUse);
bool g_made_a_context = false;
size_t g_live_children = 0;

namespace {

// The serialised self-hosted code, read from the start-up cache or made by the
// first thread, and reused by the next ones; the engine requires it to stay
// until JS_ShutDown.
std::vector<uint8_t> g_selfhosted;
bool g_selfhosted_disk_tried = false;

bool BuildId(JS::BuildIdCharVector* id) {
  const std::string& text = EngineBuildId();
  return id->append(text.data(), text.size());
}

std::string SelfHostedCacheName() { return CacheFileName("selfhosted"); }

bool SaveSelfHosted(JSContext*, JS::SelfHostedCache cache) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_selfhosted.empty()) return true;
    g_selfhosted.assign(cache.begin(), cache.end());
  }
  // For the next process; a cache that cannot be written is not needed.
  if (std::optional<std::string> dir = StartupCacheDir())
    (void)WriteStartupCache(*dir, SelfHostedCacheName(), cache.data(), cache.size());
  return true;
}

// The parent runtime of every thread's context but the process's first. A
// child runtime takes the parent's self-hosted code and permanent atoms
// instead of decoding its own, which was more than a third of a new thread's
// way to its first answer. The
// parent is a context like the others, so it lives on a thread of its own
// (a context is bound to the thread that made it), which makes it, waits,
// and destroys it right before JS_ShutDown: after the children, which need it
// as long as they live. It runs no scripts.
struct ParentRuntime {
  enum State { kStarting, kReady, kFailed, kEnding, kEnded };
  std::mutex mutex;
  std::condition_variable changed;
  State state = kStarting;
  JSRuntime* runtime = nullptr;
};
// Made once and never freed: its thread may still wait on it when the
// process exits without shutting the engine down.
ParentRuntime* g_parent = nullptr;
std::once_flag g_parent_once;

void ParentMain(ParentRuntime* parent) {
  // When a child outlives the engine the parent is left to the exiting
  // process with it, and what the parent holds is then never freed, by
  // design; the leak checker is told so for this thread, which only makes
  // and destroys the parent.
  if (__lsan_disable != nullptr) __lsan_disable();
  // Only the self-hosted code and the atoms live in it.
  JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  const bool ok = cx != nullptr && InitSelfHosted(cx);
  std::unique_lock<std::mutex> lock(parent->mutex);
  parent->state = ok ? ParentRuntime::kReady : ParentRuntime::kFailed;
  parent->runtime = ok ? JS_GetRuntime(cx) : nullptr;
  parent->changed.notify_all();
  if (ok) parent->changed.wait(lock, [parent] { return parent->state == ParentRuntime::kEnding; });
  if (cx != nullptr) JS_DestroyContext(cx);
  parent->state = ParentRuntime::kEnded;
  parent->changed.notify_all();
}

}  // namespace

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string LibraryFileId(void* symbol) {
  Dl_info info{};
  struct stat st {};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr || stat(info.dli_fname, &st) != 0) return {};
  return ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

const std::string& EngineBuildId() {
  static const std::string id = std::string("waypost-pac-1:") + JS_GetImplementationVersion() +
                                LibraryFileId(reinterpret_cast<void*>(&JS_NewContext));
  return id;
}

std::string CacheFileName(const char* kind) {
  const unsigned long long build = Fnv1a64(EngineBuildId().data(), EngineBuildId().size());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", build);
  return std::string(kind) + "-" + hex + ".bin";
}

bool InitSelfHosted(JSContext* cx) {
  // Once filled, the cache is never changed again, so its bytes can be read
  // without the lock.
  JS::SelfHostedCache cache;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_selfhosted.empty() && !g_selfhosted_disk_tried) {
      g_selfhosted_disk_tried = true;
      if (std::optional<std::string> dir = StartupCacheDir()) {
        if (std::optional<std::vector<uint8_t>> bytes = ReadStartupCache(*dir, SelfHostedCacheName()))
          g_selfhosted = std::move(*bytes);
      }
    }
    if (!g_selfhosted.empty()) cache = JS::SelfHostedCache(g_selfhosted.data(), g_selfhosted.size());
  }
  return cache.IsEmpty() ? JS::InitSelfHostedCode(cx, nullptr, SaveSelfHosted) : JS::InitSelfHostedCode(cx, cache);
}

JSRuntime* ParentRuntimeOrNull() {
  std::call_once(g_parent_once, [] {
    auto* parent = new (std::nothrow) ParentRuntime;
    if (parent == nullptr) return;
    try {
      std::thread(ParentMain, parent).detach();
    } catch (const std::system_error&) {
      delete parent;
      return;
    }
    std::unique_lock<std::mutex> lock(parent->mutex);
    parent->changed.wait(lock, [parent] { return parent->state != ParentRuntime::kStarting; });
    g_parent = parent;
  });
  if (g_parent == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_parent->mutex);
  return g_parent->state == ParentRuntime::kReady ? g_parent->runtime : nullptr;
}

namespace {

// Destroys the parent on its thread and waits for it; only right before
// JS_ShutDown, when no child runs a script any more.
void EndParentRuntime() {
  if (g_parent == nullptr) return;
  std::unique_lock<std::mutex> lock(g_parent->mutex);
  if (g_parent->state != ParentRuntime::kReady) return;
  g_parent->state = ParentRuntime::kEnding;
  g_parent->changed.notify_all();
  g_parent->changed.wait(lock, [] { return g_parent->state == ParentRuntime::kEnded; });
}

}  // namespace

}  // namespace engine

using engine::BuildId;
using engine::EndParentRuntime;
using engine::g_live_children;
using engine::g_mutex;
using engine::g_state;
using engine::g_watchdog;
using engine::kExitWaitNs;
using engine::kFailed;
using engine::kNotStarted;
using engine::kRunning;
using engine::kShutDown;
using engine::kShuttingDown;
using engine::NowNs;

size_t ProcessHeapInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool ThreadEngine::StartProcess() {
  int state = g_state.load();
  if (state != kNotStarted) return state == kRunning;
  std::lock_guard<std::mutex> lock(g_mutex);
  state = g_state.load();
  if (state != kNotStarted) return state == kRunning;
  // A host's own SpiderMonkey (see engine_presence.h): JS_Init would crash
  // it, or start a second engine beside it. The library asks first and runs
  // scripts in the runner; this holds for any other way here.
  if (OtherEngineInProcess()) {
    g_state = kFailed;
    return false;
  }
  JS::SetProcessBuildIdOp(BuildId);
  // Before the engine allocates anything: what it allocated before would be
  // freed alike, but the bound would not hold from the start.
  GuardEngineAllocations(OwnEngineLibrary());
  if (!JS_Init()) {
    g_state = kFailed;
    return false;
  }
  RunEngineHelpersOnDemand();
  std::atexit(ShutDownAtExit);
  g_watchdog.Start();
  g_state = kRunning;
  return true;
}

void ThreadEngine::ShutDownAtExit() {
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_state.load() != kRunning) return;
    g_state = kShuttingDown;
    const int64_t give_up = NowNs() + kExitWaitNs;
    for (;;) {
      bool running = false;
      for (WatchedRuns* runs : g_watchdog.watched()) {
        auto* engine = static_cast<ThreadEngine*>(runs);
        const uint64_t seq = engine->m_run_seq.load();
        if (engine->m_deadline_ns.load() == 0) continue;
        running = true;
        engine->RequestStop(seq, RunStop::kShutdown);
      }
      if (!running || NowNs() >= give_up) break;
      g_watchdog.WaitFor(lock, 10'000'000);
    }
  }
  g_watchdog.Quit();
  std::lock_guard<std::mutex> lock(g_mutex);
  for (WatchedRuns* runs : g_watchdog.watched()) {
    auto* engine = static_cast<ThreadEngine*>(runs);
    // A script still running on another thread would crash under a shut-down
    // engine; leaving the engine up risks only the exit itself.
    if (engine->m_deadline_ns.load() != 0) return;
  }
  // A child still alive (its thread runs on) needs its parent to its end,
  // which is the process's: both are left, as the child alone would be.
  if (g_live_children == 0) EndParentRuntime();
  JS_ShutDown();
  g_state = kShutDown;
}

}  // namespace waypost::pac
