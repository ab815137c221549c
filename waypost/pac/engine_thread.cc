// Each thread's context and the realms in it. See engine_thread.h for the
// model and engine_process.h for the other files.
#include "waypost/pac/engine_thread.h"

#include <pthread.h>

#include <js/ContextOptions.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Realm.h>
#include <js/Warnings.h>

#include <algorithm>
#include <mutex>

#include "waypost/pac/buffer_limits.h"
#include "waypost/pac/engine_process.h"
#include "waypost/pac/script_natives.h"
#include "waypost/pac/string_limits.h"

namespace waypost::pac {

using engine::g_live_children;
using engine::g_made_a_context;
using engine::g_mutex;
using engine::g_state;
using engine::g_watchdog;
using engine::InitSelfHosted;
using engine::kRunning;
using engine::ParentRuntimeOrNull;

namespace {

// Calls (or loop iterations) before a function gets baseline machine code.
constexpr uint32_t kBaselineWarmUp = 1000;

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
