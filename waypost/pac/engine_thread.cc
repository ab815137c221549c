// Engine start-up and shut-down, the per-thread contexts and the
// compiled-script cache. See engine_thread.h for the model; the script file
// is read by script_file.cc and runs are watched by watchdog.cc.
//
// Why the shut-down is careful: a process that called JS_Init and exits
// without JS_ShutDown crashes in one of the engine's static destructors, and
// JS_ShutDown must come after the contexts are gone. Thread-local destructors
// run before atexit handlers, so each ending thread (the main thread too)
// destroys its own context, and an atexit handler registered at JS_Init shuts
// the engine down. Contexts of threads still running at exit are left alone.
#include "waypost/pac/engine_thread.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <js/BuildId.h>
#include <js/ContextOptions.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/String.h>
#include <js/Transcoding.h>
#include <js/Warnings.h>
#include <mozilla/Utf8.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "waypost/pac/allocation_guard.h"
#include "waypost/pac/buffer_limits.h"
#include "waypost/pac/script_file.h"
#include "waypost/pac/script_natives.h"
#include "waypost/pac/startup_cache.h"
#include "waypost/pac/string_limits.h"

// Present only in sanitizer builds, where the sanitizer's allocator replaces
// malloc and mallinfo2 reports nothing.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
// Present only with the leak checker; see ParentMain.
extern "C" void __lsan_disable() __attribute__((weak));

namespace waypost::pac {

namespace {

// The engine's own figure (kContextHeapBytes) caps objects only: strings and
// element storage are malloc'ed beside it. The watchdog's heap check and the
// per-context measure cover the rest.
// Collections in a row that leave the context's heap this full stop the run:
// the engine would otherwise collect again for every allocation, for seconds.
constexpr uint32_t kFullHeapBytes = kContextHeapBytes / 10 * 9;
constexpr unsigned kFullHeapCollections = 3;
// How often the watchdog looks while runs are under way, and how long it
// keeps looking without any before it sleeps until the next run.
constexpr int64_t kWatchTickNs = 25'000'000;
constexpr int kIdleTicksBeforeSleep = 40;
// How long the exit handler waits for scripts on other threads to stop.
constexpr int64_t kExitWaitNs = 2'000'000'000;
// Compiled scripts kept per thread; downloads get new file names, so this
// bounds the cache's memory.
constexpr size_t kMaxCachedStencils = 16;
// Calls between two measures of a context's memory when nothing suggests
// that they allocated much, and the run time from which a call is measured.
constexpr unsigned kCallsPerMeasure = 128;
constexpr long long kMeasureAfterNs = 200'000;
// Dropped realms between full collections (see CountDropped).
constexpr size_t kRealmsPerCollection = 16;
// What released contexts may have left uncollected, from which a new
// context's start collects first (see HeapBaseForNewRealm).
constexpr size_t kStaleGarbageBytes = size_t{32} << 20;
// Calls (or loop iterations) before a function gets baseline machine code.
constexpr uint32_t kBaselineWarmUp = 1000;

enum State : int { kNotStarted, kRunning, kFailed, kShuttingDown, kShutDown };

std::mutex g_mutex;  // the process lock: everything below except g_state
std::atomic<int> g_state{kNotStarted};
// Watches every thread's engine (its list, under the process lock).
Watchdog g_watchdog(g_mutex, Watchdog::Limits{kWatchTickNs, kIdleTicksBeforeSleep, kScriptMemoryBytes},
                    ProcessHeapInUse);
// The serialised self-hosted code, read from the start-up cache or made by the
// first thread, and reused by the next ones; the engine requires it to stay
// until JS_ShutDown.
std::vector<uint8_t> g_selfhosted;
bool g_selfhosted_disk_tried = false;
bool g_made_a_context = false;
size_t g_live_children = 0;  // contexts made with the parent runtime, not destroyed yet

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};
// Script globals: the default hooks, with the buffer constructors limited
// when they are made (buffer_limits.h).
const JSClassOps kScriptGlobalOps = {
    nullptr,                         // addProperty
    nullptr,                         // delProperty
    nullptr,                         // enumerate
    JS_NewEnumerateStandardClasses,  // newEnumerate
    ResolveStandardClassLimited,     // resolve
    JS_MayResolveStandardClass,      // mayResolve
    nullptr,                         // finalize
    nullptr,                         // call
    nullptr,                         // construct
    JS_GlobalObjectTraceHook,        // trace
};
static_assert(kBufferLimitsSlot < JSCLASS_GLOBAL_APPLICATION_SLOTS);
const JSClass kScriptGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &kScriptGlobalOps, nullptr, nullptr, nullptr};

thread_local ThreadEngine* t_engine = nullptr;
thread_local bool t_engine_ended = false;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ":size:mtime" of the library file that holds `symbol`; empty when unknown.
std::string LibraryFileId(void* symbol) {
  Dl_info info{};
  struct stat st {};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr || stat(info.dli_fname, &st) != 0) return {};
  return ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// Names this engine build: its version and the library file's size and
// change time, so that an updated library never reads an older cache.
const std::string& EngineBuildId() {
  static const std::string id = std::string("waypost-pac-1:") + JS_GetImplementationVersion() +
                                LibraryFileId(reinterpret_cast<void*>(&JS_NewContext));
  return id;
}

// What shapes a compiled script besides its text: the engine build, and our
// own code, which sets the compile options (ScriptCompileOptions); a new
// build of either compiles the prelude again.
const std::string& KeptScriptBuild() {
  static const std::string id =
      "kept-script-1;" + EngineBuildId() + ";module" + LibraryFileId(reinterpret_cast<void*>(&ScriptCompileOptions));
  return id;
}

bool BuildId(JS::BuildIdCharVector* id) {
  const std::string& text = EngineBuildId();
  return id->append(text.data(), text.size());
}

// Cache files named after the engine build: one of each kind per build.
std::string CacheFileName(const char* kind) {
  const unsigned long long build = Fnv1a64(EngineBuildId().data(), EngineBuildId().size());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", build);
  return std::string(kind) + "-" + hex + ".bin";
}

std::string SelfHostedCacheName() { return CacheFileName("selfhosted"); }
// The prelude kept compiled: one entry, replaced when the prelude (or the
// module) changes, so the folder holds one per engine build.
std::string KeptPreludeName() { return CacheFileName("prelude"); }

size_t StackQuota() {
  // Three quarters of the thread's stack for scripts; the rest is for our own
  // frames and the engine's unchecked ones. Deep recursion then ends in a
  // catchable "too much recursion" instead of a crash.
  size_t size = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* base = nullptr;
    if (pthread_attr_getstack(&attr, &base, &size) != 0) size = 0;
    pthread_attr_destroy(&attr);
  }
  if (size == 0) size = size_t{1} << 20;
  size = std::min(size, size_t{64} << 20);
  return size / 4 * 3;
}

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

// Compiled scripts shared between the threads' contexts. A stencil belongs to
// the runtime that compiled it, and each thread has a runtime of its own; its
// encoded form is plain bytes, which any thread decodes in a fraction of a
// compile (the prelude and a small script: 0.2 M instructions to decode
// against 4 M to compile), so a new detector on a new thread compiles
// nothing that another thread compiled already. Entries are stamped like the
// per-thread ones and checked the same way before they are used.
struct SharedScript {
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const JS::TranscodeBuffer> bytes;
};
std::mutex g_shared_scripts_mutex;                        // guards g_shared_scripts
std::list<SharedScript> g_shared_scripts;                 // most recently used first

// The encoded form of `path`, if some thread compiled the file as it is now.
std::shared_ptr<const JS::TranscodeBuffer> FindSharedScript(const std::string& path, const ScriptFileStamp& now,
                                                            FileStamp* stamp) {
  std::lock_guard<std::mutex> lock(g_shared_scripts_mutex);
  for (auto it = g_shared_scripts.begin(); it != g_shared_scripts.end(); ++it) {
    if (it->path != path) continue;
    if (!it->stamp.Unchanged(path, now)) {
      g_shared_scripts.erase(it);
      return nullptr;
    }
    g_shared_scripts.splice(g_shared_scripts.begin(), g_shared_scripts, it);
    *stamp = it->stamp;
    return it->bytes;
  }
  return nullptr;
}

// The encoded form of `stencil`; null for what cannot be encoded (asm.js),
// which each thread then compiles itself.
std::shared_ptr<const JS::TranscodeBuffer> EncodeScript(JSContext* cx, JS::Stencil* stencil) {
  auto bytes = std::make_shared<JS::TranscodeBuffer>();
  if (JS::EncodeStencil(cx, stencil, *bytes) != JS::TranscodeResult::Ok) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return bytes;
}

// A stencil decoded from `bytes` into the runtime of `cx`; null (nothing
// pending) when the engine refuses them.
RefPtr<JS::Stencil> DecodeScript(JSContext* cx, const JS::CompileOptions& options, const JS::TranscodeBuffer& bytes) {
  JS::Stencil* decoded = nullptr;
  const JS::TranscodeRange range(bytes.begin(), bytes.length());
  if (JS::DecodeStencil(cx, JS::DecodeOptions(options), range, &decoded) != JS::TranscodeResult::Ok ||
      decoded == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return already_AddRefed<JS::Stencil>(decoded);
}

void ShareScript(const std::string& path, const FileStamp& stamp, std::shared_ptr<const JS::TranscodeBuffer> bytes) {
  std::lock_guard<std::mutex> lock(g_shared_scripts_mutex);
  for (auto it = g_shared_scripts.begin(); it != g_shared_scripts.end(); ++it) {
    if (it->path == path) {
      g_shared_scripts.erase(it);
      break;
    }
  }
  g_shared_scripts.push_front(SharedScript{path, stamp, std::move(bytes)});
  if (g_shared_scripts.size() > kMaxCachedStencils) g_shared_scripts.pop_back();
}

// Decodes the engine's self-hosted code into the runtime of `cx`: from the
// start-up cache when there is one, otherwise compiled, and then saved there.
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

// The parent's runtime, started on first use; null when it could not start,
// and then each context decodes the self-hosted code itself.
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

// Destroys the thread's engine when the thread ends.
struct ThreadEngineHolder {
  void Touch() {}
  ~ThreadEngineHolder() {
    delete t_engine;
    t_engine = nullptr;
    t_engine_ended = true;
  }
};
thread_local ThreadEngineHolder t_holder;

}  // namespace

size_t ProcessHeapInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// --- ThreadEngine ------------------------------------------------------------

bool ThreadEngine::StartProcess() {
  int state = g_state.load();
  if (state != kNotStarted) return state == kRunning;
  std::lock_guard<std::mutex> lock(g_mutex);
  state = g_state.load();
  if (state != kNotStarted) return state == kRunning;
  JS::SetProcessBuildIdOp(BuildId);
  // Before the engine allocates anything: what it allocated before would be
  // freed alike, but the bound would not hold from the start.
  GuardEngineAllocations();
  if (!JS_Init()) {
    g_state = kFailed;
    return false;
  }
  std::atexit(ShutDownAtExit);
  g_watchdog.Start();
  g_state = kRunning;
  return true;
}

ThreadEngine* ThreadEngine::Current() {
  if (t_engine != nullptr) {
    if (g_state.load(std::memory_order_relaxed) != kRunning) return nullptr;
    if (t_engine->m_has_orphans.load(std::memory_order_acquire)) t_engine->ReleaseOrphans();
    return t_engine;
  }
  if (t_engine_ended || !StartProcess()) return nullptr;
  auto* engine = new (std::nothrow) ThreadEngine();
  if (engine == nullptr) return nullptr;
  if (!engine->Init()) {
    delete engine;
    return nullptr;
  }
  t_holder.Touch();  // registers the holder's destructor for this thread
  t_engine = engine;
  return engine;
}

ThreadEngine* ThreadEngine::CurrentIfMade() {
  if (t_engine == nullptr || g_state.load(std::memory_order_relaxed) != kRunning) return nullptr;
  return t_engine;
}

ThreadEngine* ThreadEngine::FromContext(JSContext* cx) { return static_cast<ThreadEngine*>(JS_GetContextPrivate(cx)); }

bool ThreadEngine::Init() {
  // The process's first context decodes its own: a process that runs scripts
  // on one thread only, as most do, never pays for a parent.
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    first = !g_made_a_context;
    g_made_a_context = true;
  }
  JSRuntime* parent = first ? nullptr : ParentRuntimeOrNull();
  if (parent != nullptr) {
    // Counted before it exists, so that an exit meanwhile leaves the parent.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_state.load() != kRunning) return false;
    m_child = true;
    ++g_live_children;
  }
  m_cx = JS_NewContext(kContextHeapBytes, parent);
  if (m_cx == nullptr) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (m_child) --g_live_children;
    m_child = false;
    return false;
  }
  JS_SetContextPrivate(m_cx, this);
  JS_SetNativeStackQuota(m_cx, StackQuota());
  JS::SetWarningReporter(m_cx, ReportWarning);
  if (!JS_AddInterruptCallback(m_cx, OnInterrupt)) return false;
  // WebAssembly memories are reserved outside every heap the limits see (a
  // script reached 1.5 GB in one call), and no proxy script needs them.
  // asm.js stays: its heap is an array buffer the script makes, so the
  // buffer limit holds it.
  JS::ContextOptionsRef(m_cx).setWasm(false).setWasmForTrustedPrinciples(false);
  JS_SetGCCallback(m_cx, OnGC, this);
  LimitRuntimeCode(m_cx);
  // A child runtime takes its parent's self-hosted code.
  if (!(parent != nullptr ? JS::InitSelfHostedCode(m_cx) : InitSelfHosted(m_cx))) return false;

  // Every realm of this thread lives in the zone of one anchor global. With
  // a zone per realm, each stays under its own collection trigger while the
  // dead ones of restarted contexts add up to the context's heap cap: a large
  // script restarted a few dozen times ran out of memory.
  JS::RealmOptions options;
  JSObject* anchor = JS_NewGlobalObject(m_cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options);
  if (anchor == nullptr) return false;
  m_zone_anchor.init(m_cx, anchor);
  // Collect fully before every out-of-memory failure, not once a minute.
  JS_SetGCParameter(m_cx, JSGC_MIN_LAST_DITCH_GC_PERIOD, 0);
  // A script realm lives for at most stack_chunk characters of calls (a
  // hundred or so) before it is rebuilt, and the compiled code goes with it.
  // The optimising compiler's work on a large script costs more than it
  // returns in that time (3.5 times fewer answers on a 150 KB script), and
  // so does compiling every small function that passes the baseline
  // compiler's usual threshold of 100 calls (half as many answers on a small
  // script); loops still reach the baseline compiler at once. The optimising
  // compiler is also the engine's largest surface for a hostile script.
  JS_SetGlobalJitCompilerOption(m_cx, JSJITCOMPILER_ION_ENABLE, 0);
  JS_SetGlobalJitCompilerOption(m_cx, JSJITCOMPILER_BASELINE_WARMUP_TRIGGER, kBaselineWarmUp);

  JSString* find_proxy_ex = JS_AtomizeAndPinString(m_cx, "FindProxyForURLEx");
  JSString* find_proxy = JS_AtomizeAndPinString(m_cx, "FindProxyForURL");
  if (find_proxy_ex == nullptr || find_proxy == nullptr) return false;
  m_find_proxy_ex_id = JS::PropertyKey::fromPinnedString(find_proxy_ex);
  m_find_proxy_id = JS::PropertyKey::fromPinnedString(find_proxy);

  std::lock_guard<std::mutex> lock(g_mutex);
  g_watchdog.watched().push_back(this);
  return true;
}

ThreadEngine::~ThreadEngine() {
  if (m_cx == nullptr) return;
  const bool engine_alive = g_state.load() == kRunning;
  if (engine_alive) ReleaseOrphans();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (ScriptRealm* realm : m_live) realm->Detach();
    std::vector<WatchedRuns*>& watched = g_watchdog.watched();
    watched.erase(std::remove(watched.begin(), watched.end(), this), watched.end());
    // Orphans that arrived after the release above belong to a context that
    // is gone; their globals were just detached with the others.
    for (ScriptRealm* realm : m_orphans) delete realm;
    m_orphans.clear();
  }
  m_live.clear();
  m_stencils.clear();
  m_zone_anchor.reset();
  // After JS_ShutDown the context must not be touched; the process is exiting.
  if (engine_alive) {
    JS_DestroyContext(m_cx);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (m_child) --g_live_children;
  }
  m_cx = nullptr;
}

void ThreadEngine::Release(ScriptRealm* realm) {
  if (realm == nullptr) return;
  ThreadEngine* home = realm->m_thread.load();
  if (home != nullptr && home == t_engine) {
    home->Forget(realm);
    home->NoteDropped(realm);
    delete realm;
    home->CountDropped(1);
    return;
  }
  std::unique_lock<std::mutex> lock(g_mutex);
  home = realm->m_thread.load();
  if (home == nullptr) {
    lock.unlock();
    delete realm;  // its global was dropped when its thread ended
    return;
  }
  home->m_orphans.push_back(realm);
  home->m_has_orphans.store(true, std::memory_order_release);
}

void ThreadEngine::ReleaseOrphans() {
  std::vector<ScriptRealm*> orphans;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    orphans.swap(m_orphans);
    m_has_orphans.store(false, std::memory_order_release);
  }
  for (ScriptRealm* realm : orphans) {
    Forget(realm);
    NoteDropped(realm);
    delete realm;
  }
  CountDropped(orphans.size());
}

void ThreadEngine::NoteDropped(const ScriptRealm* realm) {
  // What the process grew by while the realm lived is, at most, what its
  // release leaves for the next collection.
  if (realm->heap_base == 0) return;
  const size_t now = ProcessHeapInUse();
  if (now > realm->heap_base) m_dropped_bytes += now - realm->heap_base;
}

void ThreadEngine::CountDropped(size_t count) {
  // A dropped realm is a few dozen kilobytes of collected heap but many more
  // of malloc'ed script data, which the engine's triggers barely see: left
  // to them, a context rebuilt every hundred answers grew by 100 MB before
  // the first full collection. Collecting after every few realms keeps the
  // process flat, at about a millisecond per collection.
  m_dropped += count;
  if (m_dropped < kRealmsPerCollection || m_run_depth > 0) return;
  m_dropped = 0;
  JS_GC(m_cx);
}

RefPtr<JS::Stencil> ThreadEngine::StencilForFile(const std::string& path, int* read_error, bool keep_on_disk) {
  *read_error = 0;
  const std::optional<ScriptFileStamp> stamp = StampScriptFile(path, read_error);
  if (!stamp) return nullptr;
  for (auto it = m_stencils.begin(); it != m_stencils.end(); ++it) {
    if (it->path != path) continue;
    if (it->stamp.Unchanged(path, *stamp)) {
      m_stencils.splice(m_stencils.begin(), m_stencils, it);
      return m_stencils.front().stencil;
    }
    m_stencils.erase(it);
    break;
  }

  JS::CompileOptions options(m_cx);
  ScriptCompileOptions(options, path);
  FileStamp shared_stamp;
  if (std::shared_ptr<const JS::TranscodeBuffer> bytes = FindSharedScript(path, *stamp, &shared_stamp)) {
    if (RefPtr<JS::Stencil> stencil = DecodeScript(m_cx, options, *bytes)) {
      KeepStencil(path, std::move(shared_stamp), stencil);
      return stencil;
    }
    // Compiled here instead.
  }

  const std::optional<std::string> text = ReadScriptFile(path, *stamp, read_error);
  if (!text) return nullptr;

  // On disk the key is the whole text, read above: nothing on disk is
  // trusted to tell that the file is unchanged.
  const std::optional<std::string> cache_dir = keep_on_disk ? StartupCacheDir() : std::nullopt;
  const KeptScriptKey key{KeptScriptBuild(), path, *text};
  if (cache_dir) {
    if (std::optional<std::vector<uint8_t>> kept = ReadKeptScript(*cache_dir, KeptPreludeName(), key)) {
      // The engine wants its input aligned, as a fresh buffer is.
      auto bytes = std::make_shared<JS::TranscodeBuffer>();
      if (bytes->append(kept->data(), kept->size())) {
        if (RefPtr<JS::Stencil> stencil = DecodeScript(m_cx, options, *bytes)) {
          const FileStamp decoded = FileStamp::Take(*stamp, *text);
          ShareScript(path, decoded, std::move(bytes));
          KeepStencil(path, decoded, stencil);
          return stencil;
        }
      }
      // Compiled and kept again below.
    }
  }

  RefPtr<JS::Stencil> stencil;
  if (mozilla::IsUtf8(mozilla::Span<const char>(text->data(), text->size()))) {
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(m_cx, text->data(), text->size(), JS::SourceOwnership::Borrowed)) return nullptr;
    stencil = JS::CompileGlobalScriptToStencil(m_cx, options, source);
  } else {
    const std::u16string wide = WidenLatin1(*text);
    JS::SourceText<char16_t> source;
    if (!source.init(m_cx, wide.data(), wide.size(), JS::SourceOwnership::Borrowed)) return nullptr;
    stencil = JS::CompileGlobalScriptToStencil(m_cx, options, source);
  }
  if (!stencil) return nullptr;
  const FileStamp compiled = FileStamp::Take(*stamp, *text);
  if (std::shared_ptr<const JS::TranscodeBuffer> bytes = EncodeScript(m_cx, stencil)) {
    // For the next process; a cache that cannot be written is not needed.
    if (cache_dir) (void)WriteKeptScript(*cache_dir, KeptPreludeName(), key, bytes->begin(), bytes->length());
    ShareScript(path, compiled, std::move(bytes));
  }
  KeepStencil(path, compiled, stencil);
  return stencil;
}

void ThreadEngine::KeepStencil(const std::string& path, FileStamp stamp, RefPtr<JS::Stencil> stencil) {
  m_stencils.push_front(CachedStencil{path, std::move(stamp), std::move(stencil)});
  if (m_stencils.size() > kMaxCachedStencils) m_stencils.pop_back();
}

void ScriptCompileOptions(JS::CompileOptions& options, const std::string& path) {
  // Every function compiled up front: the compiled form is cached and
  // instantiated at every start, so no start pays for lazy compilation again.
  options.setFileAndLine(path.c_str(), 1).setNoScriptRval(true).setForceFullParse();
}

// --- Runs and the watchdog ---------------------------------------------------

bool ThreadEngine::BeginRun(unsigned limit_ms) {
  if (g_state.load(std::memory_order_relaxed) != kRunning) return false;
  if (m_run_depth++ > 0) return true;  // a nested run shares the outer run's limit
  const uint64_t seq = m_run_seq.load(std::memory_order_relaxed) + 1;
  m_run_seq.store(seq, std::memory_order_relaxed);
  m_full_heap_gcs = 0;
  m_run_alerts = 0;
  m_stopped_file.clear();
  m_stopped_line = 0;
  ClearRefusedAllocation();
  m_run_start_ns = NowNs();
  m_deadline_ns.store(m_run_start_ns + static_cast<int64_t>(limit_ms) * 1'000'000);
  g_watchdog.Wake();
  return true;
}

RunStop ThreadEngine::EndRun() {
  const RunStop why = StopRequested() ? static_cast<RunStop>(m_stop.load() & 7) : RunStop::kNone;
  if (m_run_depth > 0 && --m_run_depth > 0) return why;
  m_deadline_ns.store(0);
  return why;
}

bool ThreadEngine::StopRequested() const {
  const uint64_t stop = m_stop.load(std::memory_order_acquire);
  return (stop & 7) != 0 && (stop >> 3) == m_run_seq.load(std::memory_order_relaxed);
}

long long ThreadEngine::RunElapsedMs() const { return (NowNs() - m_run_start_ns) / 1'000'000; }
long long ThreadEngine::RunElapsedNs() const { return NowNs() - m_run_start_ns; }

void ThreadEngine::StopRun(RunStop why) {
  if (m_run_depth == 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  RequestStop(m_run_seq.load(std::memory_order_relaxed), why);
}

bool ThreadEngine::OverMemory(const ScriptRealm* realm) {
  return realm != nullptr && ProcessHeapInUse() > realm->heap_base + kScriptMemoryBytes;
}

bool ThreadEngine::HoldsTooMuch(ScriptRealm* realm, long long run_ns) {
  if (realm == nullptr) return false;
  if (!realm->measure_due && run_ns < kMeasureAfterNs && ++realm->calls_unmeasured < kCallsPerMeasure) return false;
  realm->measure_due = false;
  realm->calls_unmeasured = 0;
  if (!OverMemory(realm)) return false;
  // Garbage is no reason to drop a context: only what it still holds is.
  JS_GC(m_cx);
  return OverMemory(realm);
}

size_t ThreadEngine::HeapBaseForNewRealm() {
  size_t now = ProcessHeapInUse();
  // Garbage of dropped contexts would count as the new context's room.
  const bool stale = m_dropped_bytes > kStaleGarbageBytes;
  if (m_run_depth == 0 && (m_collect_due || stale)) {
    m_collect_due = false;
    m_dropped = 0;
    JS_GC(m_cx);
    now = ProcessHeapInUse();
  }
  return now;
}

void ThreadEngine::RequestStop(uint64_t seq, RunStop why) {
  const uint64_t current = m_stop.load();
  if ((current >> 3) != seq || (current & 7) == 0) m_stop.store((seq << 3) | static_cast<uint64_t>(why));
  JS_RequestInterruptCallback(m_cx);
}

bool ThreadEngine::OnInterrupt(JSContext* cx) {
  ThreadEngine* engine = FromContext(cx);
  if (engine == nullptr || !engine->StopRequested()) return true;  // the engine's own interrupts
  JS::AutoFilename file;
  unsigned line = 0;
  if (engine->m_stopped_file.empty() && JS::DescribeScriptedCaller(cx, &file, &line)) {
    engine->m_stopped_file = file.get() != nullptr ? file.get() : "";
    engine->m_stopped_line = line;
  }
  return false;
}

void ThreadEngine::OnGC(JSContext* cx, JSGCStatus status, JS::GCReason, void* data) {
  auto* engine = static_cast<ThreadEngine*>(data);
  if (status != JSGC_END) return;
  engine->m_heap_after_gc = ProcessHeapInUse();
  engine->m_dropped_bytes = 0;  // all realms share one zone: every collection reaches them
  if (engine->m_deadline_ns.load(std::memory_order_relaxed) == 0) return;
  // Collections during a run are triggered by allocation, malloc'ed bytes
  // included: the moment to look at the context's whole memory.
  ScriptRealm* realm = ScriptRealm::Running(cx);
  if (realm != nullptr) {
    realm->measure_due = true;
    if (engine->m_heap_after_gc > realm->heap_base + kScriptMemoryBytes) {
      engine->StopRun(RunStop::kMemory);
      return;
    }
  }
  if (JS_GetGCParameter(cx, JSGC_BYTES) < kFullHeapBytes) {
    engine->m_full_heap_gcs = 0;
    return;
  }
  if (++engine->m_full_heap_gcs >= kFullHeapCollections) engine->StopRun(RunStop::kHeapFull);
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

// --- ScriptRealm -------------------------------------------------------------

ScriptRealm::~ScriptRealm() {
  if (m_global.initialized()) {
    JS::SetRealmPrivate(JS::GetObjectRealmOrNull(m_global), nullptr);
    m_global.reset();
  }
}

void ScriptRealm::Detach() {
  if (m_global.initialized()) {
    JS::SetRealmPrivate(JS::GetObjectRealmOrNull(m_global), nullptr);
    m_global.reset();
  }
  m_thread = nullptr;
}

bool ScriptRealm::CreateGlobal() {
  ThreadEngine* thread = m_thread.load();
  JSContext* cx = thread->cx();
  JS::RealmOptions options;
  options.creationOptions().setNewCompartmentInExistingZone(thread->m_zone_anchor);
  JSObject* global = JS_NewGlobalObject(cx, &kScriptGlobalClass, nullptr, JS::FireOnNewGlobalHook, options);
  if (global == nullptr) {
    JS_ClearPendingException(cx);
    return false;
  }
  m_global.init(cx, global);
  JS::SetRealmPrivate(JS::GetObjectRealmOrNull(global), this);
  return true;
}

ScriptRealm* ScriptRealm::Running(JSContext* cx) {
  JS::Realm* realm = JS::GetCurrentRealmOrNull(cx);
  return realm != nullptr ? static_cast<ScriptRealm*>(JS::GetRealmPrivate(realm)) : nullptr;
}

}  // namespace waypost::pac
