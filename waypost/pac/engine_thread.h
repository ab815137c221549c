// The JavaScript engine as the script contexts share it. Internal to pac/;
// includes the engine's headers, so it must never reach a public header.
//
// SpiderMonkey allows one JSContext per thread and binds it to that thread.
// So the process starts the engine once (JS_Init, on first use) and shuts it
// down at exit; each thread that runs scripts gets one ThreadEngine (its
// JSContext, made on first use, destroyed on that thread when it ends); and
// each started WaypostJavaContext is one ScriptRealm: a global object in its
// own realm of its thread's context.
//
// A watchdog thread (watchdog.h) stops runs that exceed their time limit, and
// has a run measured when the process's heap grows much under it; the
// context's own collected heap is capped too.
// A context's memory (objects, strings, array storage, array buffers) is
// measured by the engine, per thread (the zone a thread's realms share), from
// the context's start across all its calls: a run that takes a context past
// kScriptMemoryBytes is stopped, and a context that still holds more after a
// collection is dropped by its owner. What the host or another thread's
// contexts hold never counts.
#ifndef WAYPOST_PAC_ENGINE_THREAD_H_
#define WAYPOST_PAC_ENGINE_THREAD_H_

#include <jsapi.h>
#include <js/CompileOptions.h>
#include <js/experimental/JSStencil.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "waypost/pac/file_stamp.h"
#include "waypost/pac/script_file.h"
#include "waypost/pac/script_host.h"
#include "waypost/pac/script_lookups.h"
#include "waypost/pac/watchdog.h"

namespace waypost::pac {

class ScriptRealm;

// What one script context may hold beyond what the process held when it
// started, and what one run may add: array buffers, strings and element
// storage included. Together with one buffer of the largest size this keeps
// a hostile script's growth of the process under 256 MB.
constexpr size_t kScriptMemoryBytes = size_t{160} << 20;
// The collected heap of one thread's context (objects only).
constexpr uint32_t kContextHeapBytes = 32u << 20;

// The engine of one thread. Every member is used on that thread only, except
// where a comment says otherwise.
class ThreadEngine : public WatchedRuns {
  friend class ScriptRealm;

 public:
  // The calling thread's engine, made on first use; null when the engine
  // cannot run here (it failed to start, the thread is ending, or the process
  // is shutting down).
  static ThreadEngine* Current();
  // The calling thread's engine if one was made and may still be used.
  static ThreadEngine* CurrentIfMade();
  // The engine that owns `cx`.
  static ThreadEngine* FromContext(JSContext* cx);

  JSContext* cx() const { return m_cx; }
  // The names every call looks up on its script's global, made once: a
  // lookup by C string makes its atom again each time (a twentieth of a small
  // script's calls went there).
  JS::HandleId FindProxyExId() const { return JS::HandleId::fromMarkedLocation(&m_find_proxy_ex_id); }
  JS::HandleId FindProxyId() const { return JS::HandleId::fromMarkedLocation(&m_find_proxy_id); }

  // The compiled form of the script file `path`, from the cache when the file
  // is unchanged (same device, inode, size and change times, and the same
  // content where the times cannot tell: see file_stamp.h). Null with an
  // exception pending after a compile error; null with `read_error` set
  // (errno) when the file cannot be read. With `keep_on_disk` (the prelude
  // only: the library's own file, not a downloaded script) the compiled form
  // is also kept in the start-up cache for the next process, and taken from
  // there when it was kept for this very text (see startup_cache.h).
  RefPtr<JS::Stencil> StencilForFile(const std::string& path, int* read_error, bool keep_on_disk);

  // Marks the start and end of one watched run (a whole start or one call).
  // BeginRun returns false when the process is shutting down.
  bool BeginRun(unsigned limit_ms);
  // Ends the run; says whether and why it was stopped from outside.
  RunStop EndRun();
  // True once the current run has been asked to stop.
  bool StopRequested() const;
  // Milliseconds (nanoseconds) since BeginRun.
  long long RunElapsedMs() const;
  long long RunElapsedNs() const;
  // When the current run must end (steady clock, ns); 0 outside a run.
  int64_t RunDeadlineNs() const { return m_deadline_ns.load(std::memory_order_relaxed); }
  // Stops the current run from its own thread (a native that found a limit
  // passed): the run ends at once, uncatchably, reported as `why`.
  void StopRun(RunStop why);
  // Counts an alert of the current run; its number within the run.
  unsigned CountAlert() { return ++m_run_alerts; }

  // Whether `realm` holds more than it may: its thread's script memory (the
  // engine's own measure of the zone its realms share) past what it was at
  // the realm's start plus kScriptMemoryBytes. Measured only when the
  // process's heap grew that much since then, which it must have for the
  // context to have: memory of the host's or of other threads' contexts
  // never counts.
  static bool OverMemory(const ScriptRealm* realm);
  // The engine's measure of what this thread's script realms hold: objects,
  // strings, their malloc'ed storage and array buffers, scripts.
  size_t ScriptMemory();
  // The script memory `realm` (just adopted) is measured from: what the
  // other live realms of this thread hold, or 0 when there are none (then
  // only garbage is there, which HeapBaseForNewRealm keeps small), so that
  // the usual start of a lone context pays for no measure.
  size_t MemoryBaseForNewRealm(const ScriptRealm* realm);
  // After a call that ended normally: whether `realm` still holds more than
  // it may after a full collection, so that its owner must drop it. Measures
  // only when the call could have allocated much (it ran long, a collection
  // or an array buffer happened, or enough calls have passed).
  bool HoldsTooMuch(ScriptRealm* realm, long long run_ns);
  // After a context was dropped for its memory: the next start collects
  // first, so that the new context is measured from a clean heap.
  void CollectBeforeNextStart() { m_collect_due = true; }
  // The heap a new realm is measured from; collects first when dropped
  // contexts may have left much garbage.
  size_t HeapBaseForNewRealm();
  // Where the script was when it was stopped ("" and 0 when unknown).
  const std::string& StoppedFile() const { return m_stopped_file; }
  unsigned StoppedLine() const { return m_stopped_line; }

  // Message forwarding of this thread: only the realm that started last,
  // and has not been stopped since, sends its scripts' messages to its host.
  // Kept per thread because contexts on other threads run at the same time
  // and never see each other's messages.
  void StartReporting(const ScriptRealm* realm) { m_reporting = realm; }
  void StopReporting() { m_reporting = nullptr; }
  bool Reports(const ScriptRealm* realm) const { return realm != nullptr && realm == m_reporting; }

  // Realms alive on this thread; when the thread ends their globals are
  // released before the context is destroyed.
  void Adopt(ScriptRealm* realm) { m_live.insert(realm); }
  void Forget(ScriptRealm* realm) {
    m_live.erase(realm);
    if (m_reporting == realm) m_reporting = nullptr;
  }

  // Releases a realm from any thread: at once on the realm's own thread,
  // otherwise handed to that thread, which releases it at its next use of the
  // engine or when it ends. Deletes `realm`.
  static void Release(ScriptRealm* realm);

  ~ThreadEngine() override;
  ThreadEngine(const ThreadEngine&) = delete;
  ThreadEngine& operator=(const ThreadEngine&) = delete;

 private:
  ThreadEngine() = default;
  static bool StartProcess();
  bool Init();
  void ReleaseOrphans();
  void CountDropped(size_t count);
  void KeepStencil(const std::string& path, FileStamp stamp, RefPtr<JS::Stencil> stencil);

  JSContext* m_cx = nullptr;
  bool m_child = false;  // made with the parent runtime (see engine_thread.cc)
  // Pinned atoms: never collected, so they need no rooting.
  jsid m_find_proxy_ex_id = JS::PropertyKey::Void();
  jsid m_find_proxy_id = JS::PropertyKey::Void();
  std::unordered_set<ScriptRealm*> m_live;
  const ScriptRealm* m_reporting = nullptr;
  JS::PersistentRootedObject m_zone_anchor;

  struct CachedStencil {
    std::string path;
    FileStamp stamp;  // what the file held when it was compiled
    RefPtr<JS::Stencil> stencil;
  };
  std::list<CachedStencil> m_stencils;  // most recently used first

  // Shared with the watchdog thread (m_run_seq and m_deadline_ns too, in
  // WatchedRuns).
  std::atomic<uint64_t> m_stop{0};  // (run_seq << 3) | RunStop
  int64_t m_run_start_ns = 0;
  int m_run_depth = 0;
  size_t m_dropped = 0;  // realms released since the last full collection
  unsigned m_full_heap_gcs = 0;
  unsigned m_run_alerts = 0;
  bool m_collect_due = false;
  size_t m_heap_after_gc = 0;
  size_t m_dropped_bytes = 0;  // the most released realms may have left
  void NoteDropped(const ScriptRealm* realm);
  std::string m_stopped_file;
  unsigned m_stopped_line = 0;

  std::vector<ScriptRealm*> m_orphans;  // under the process lock
  std::atomic<bool> m_has_orphans{false};

  void RequestStop(uint64_t seq, RunStop why) override;  // any thread, under the process lock
  void RequestMeasure(uint64_t seq) override;            // any thread, under the process lock
  // Set from any thread when the running realm's memory should be measured
  // at the next interrupt; and when the next measure may start, so that
  // measuring costs a run no more than an eighth of its time.
  std::atomic<bool> m_measure_due{false};
  int64_t m_next_measure_ns = 0;
  // Measures the running realm at an interrupt; stops the run when it holds
  // more than it may.
  void MeasureAtInterrupt(JSContext* cx);
  static bool OnInterrupt(JSContext* cx);
  static void OnGC(JSContext* cx, JSGCStatus status, JS::GCReason reason, void* data);
  static void ShutDownAtExit();
};

// One global object in its own realm: what a started WaypostJavaContext holds
// in the engine, with the host its scripts report to and resolve through.
class ScriptRealm {
 public:
  // `host` must not be null.
  ScriptRealm(ThreadEngine* thread, std::shared_ptr<ScriptHost> host) : m_thread(thread), m_host(std::move(host)) {}
  ~ScriptRealm();
  ScriptRealm(const ScriptRealm&) = delete;
  ScriptRealm& operator=(const ScriptRealm&) = delete;

  // Makes the global; false (with the exception cleared) when the engine
  // refuses.
  bool CreateGlobal();
  JSObject* global() const { return m_global.initialized() ? m_global.get() : nullptr; }
  // The thread engine this realm lives in; null once that thread has ended.
  ThreadEngine* thread() const { return m_thread.load(); }
  // The realm that is running on `cx` now, or null.
  static ScriptRealm* Running(JSContext* cx);
  // Whom this realm's scripts report to and resolve names through.
  ScriptHost& host() const { return *m_host; }

  // The process's heap and the thread's script memory when the realm was
  // made; see OverMemory.
  size_t heap_base = 0;
  size_t memory_base = 0;
  // Set when something in a run may have allocated much (a collection, an
  // array buffer): the next call's end measures the heap.
  bool measure_due = false;
  unsigned calls_unmeasured = 0;
  // The context's name lookups and what they found.
  ScriptLookups lookups;

 private:
  friend class ThreadEngine;
  // Drops the global; used when the thread ends before the realm's owner.
  void Detach();

  std::atomic<ThreadEngine*> m_thread;  // written on its own thread, under the process lock
  const std::shared_ptr<ScriptHost> m_host;
  JS::PersistentRootedObject m_global;
};

// Options for compiling a script file: file name and line numbers for
// reports, every function compiled up front.
void ScriptCompileOptions(JS::CompileOptions& options, const std::string& path);

// The process's heap in use, in bytes (the sanitizer's figure when built with
// one, since it replaces malloc).
size_t ProcessHeapInUse();

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_ENGINE_THREAD_H_
