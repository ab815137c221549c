// Run limits: the start and end of a watched run, the stops the watchdog and
// the natives ask for, and what one script context may hold. See
// engine_thread.h for the model and engine_process.h for the other files.
#include <js/MemoryMetrics.h>
#include <js/Realm.h>
#include <malloc.h>

#include <algorithm>
#include <mutex>

#include "waypost/pac/allocation_guard.h"
#include "waypost/pac/engine_process.h"
#include "waypost/pac/engine_thread.h"

// Present only in sanitizer builds, whose allocator replaces malloc.
extern "C" int __sanitizer_get_ownership(const volatile void* p) __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

namespace waypost::pac {

using engine::g_mutex;
using engine::g_state;
using engine::g_watchdog;
using engine::kRunning;
using engine::NowNs;

namespace {

// The engine's own figure (kContextHeapBytes) caps objects only: strings and
// element storage are malloc'ed beside it. The watchdog's heap check and the
// per-context measure cover the rest.
// Collections in a row that leave the context's heap this full stop the run:
// the engine would otherwise collect again for every allocation, for seconds.
constexpr uint32_t kFullHeapBytes = kContextHeapBytes / 10 * 9;
constexpr unsigned kFullHeapCollections = 3;
// Calls between two measures of a context's memory when nothing suggests
// that they allocated much, and the run time from which a call is measured.
constexpr unsigned kCallsPerMeasure = 128;
constexpr long long kMeasureAfterNs = 200'000;
// Dropped realms between full collections (see CountDropped).
constexpr size_t kRealmsPerCollection = 16;
// What released contexts may have left uncollected, from which a new
// context's start collects first (see HeapBaseForNewRealm).
constexpr size_t kStaleGarbageBytes = size_t{32} << 20;
// Measures asked for during a run (by a collection, or by the watchdog) are
// at least this far apart, and eight times as far as the last one took.
constexpr int64_t kMeasureGapNs = 25'000'000;

// The size of the heap block at `p`, for the engine's memory measure: the
// engine's storage comes from malloc (through allocation_guard.cc).
size_t BlockSize(const void* p) {
  if (p == nullptr) return 0;
  if (__sanitizer_get_ownership != nullptr) {
    return __sanitizer_get_ownership(p) != 0 ? __sanitizer_get_allocated_size(p) : 0;
  }
  return malloc_usable_size(const_cast<void*>(p));
}
}  // namespace

size_t ThreadEngine::ScriptMemory() {
  // Every script realm of this thread lives in the anchor's zone; the
  // engine's measure of a zone walks its cells and asks the size of each
  // block they own. The measure finishes any collection under way first.
  JS::TabSizes sizes;
  JS::RootedObject anchor(m_cx, m_zone_anchor);
  if (!JS::AddSizeOfTab(m_cx, anchor, BlockSize, nullptr, &sizes)) {
    JS_ClearPendingException(m_cx);
    return 0;
  }
  return sizes.objects_ + sizes.strings_ + sizes.private_ + sizes.other_;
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

// --- Runs and the watchdog ---------------------------------------------------

bool ThreadEngine::BeginRun(unsigned limit_ms) {
  if (g_state.load(std::memory_order_relaxed) != kRunning) return false;
  if (m_run_depth++ > 0) return true;  // a nested run shares the outer run's limit
  const uint64_t seq = m_run_seq.load(std::memory_order_relaxed) + 1;
  m_run_seq.store(seq, std::memory_order_relaxed);
  m_full_heap_gcs = 0;
  m_run_alerts = 0;
  m_measure_due.store(false, std::memory_order_relaxed);
  m_next_measure_ns = 0;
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

size_t ThreadEngine::MemoryBaseForNewRealm(const ScriptRealm* realm) {
  const bool alone = m_live.size() == 1 && m_live.count(const_cast<ScriptRealm*>(realm)) == 1;
  return alone ? 0 : ScriptMemory();
}

bool ThreadEngine::OverMemory(const ScriptRealm* realm) {
  if (realm == nullptr) return false;
  // Reading the process's heap is cheap, and it grew at least as much as the
  // context did: only past that bound is the context measured itself.
  if (ProcessHeapInUse() <= realm->heap_base + kScriptMemoryBytes) return false;
  ThreadEngine* engine = realm->thread();
  return engine != nullptr && engine->ScriptMemory() > realm->memory_base + kScriptMemoryBytes;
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

void ThreadEngine::RequestMeasure(uint64_t seq) {
  if (seq != m_run_seq.load(std::memory_order_relaxed)) return;
  m_measure_due.store(true, std::memory_order_release);
  JS_RequestInterruptCallback(m_cx);
}

void ThreadEngine::MeasureAtInterrupt(JSContext* cx) {
  if (!m_measure_due.exchange(false, std::memory_order_acq_rel) || m_run_depth == 0) return;
  const int64_t start = NowNs();
  if (start < m_next_measure_ns) {
    m_measure_due.store(true, std::memory_order_relaxed);  // at a later interrupt
    return;
  }
  ScriptRealm* realm = ScriptRealm::Running(cx);
  const bool over = OverMemory(realm);
  const int64_t took = NowNs() - start;
  m_next_measure_ns = NowNs() + std::max(kMeasureGapNs, 8 * took);
  if (over) StopRun(RunStop::kMemory);
}

void ThreadEngine::RequestStop(uint64_t seq, RunStop why) {
  const uint64_t current = m_stop.load();
  if ((current >> 3) != seq || (current & 7) == 0) m_stop.store((seq << 3) | static_cast<uint64_t>(why));
  JS_RequestInterruptCallback(m_cx);
}

bool ThreadEngine::OnInterrupt(JSContext* cx) {
  ThreadEngine* engine = FromContext(cx);
  if (engine == nullptr) return true;
  if (!engine->StopRequested()) engine->MeasureAtInterrupt(cx);
  if (!engine->StopRequested()) return true;  // the engine's own interrupts, or a measure that found room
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
  // The measure walks the heap, which a collection's callback may not: it
  // is made at the run's next interrupt, and only when the process grew
  // enough for the context to be over.
  ScriptRealm* realm = ScriptRealm::Running(cx);
  if (realm != nullptr) {
    realm->measure_due = true;
    if (engine->m_heap_after_gc > realm->heap_base + kScriptMemoryBytes) {
      engine->m_measure_due.store(true, std::memory_order_release);
      JS_RequestInterruptCallback(cx);
    }
  }
  if (JS_GetGCParameter(cx, JSGC_BYTES) < kFullHeapBytes) {
    engine->m_full_heap_gcs = 0;
    return;
  }
  if (++engine->m_full_heap_gcs >= kFullHeapCollections) engine->StopRun(RunStop::kHeapFull);
}

}  // namespace waypost::pac
