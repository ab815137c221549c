// The watchdog: one thread that looks at every thread's script run and asks
// a run to stop once it passes its deadline or the process's heap keeps
// growing under it. No engine types, so it is tested with fake runs, a fake
// clock and a fake heap figure.
//
//   run with deadline 100, looked at when now = 120      -> RequestStop(seq, kTimeLimit)
//   run seen on two looks, heap 1 GB then 1 GB + 300 MB  -> RequestMeasure(seq): the run's
//     own thread measures what its context holds (the host or another thread
//     may be what grew)
//     (growth limit 256 MB; the heap is only read from a run's second look)
//   no run for idle_ticks looks                         -> the thread sleeps until Wake
#ifndef WAYPOST_PAC_WATCHDOG_H_
#define WAYPOST_PAC_WATCHDOG_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace waypost::pac {

// Why a run was stopped from outside the script.
enum class RunStop : int {
  kNone = 0,
  kTimeLimit = 1,        // longer than its limit
  kMemory = 2,           // the heap kept growing, or the script context used more than it may
  kShutdown = 3,         // the process is exiting
  kHeapFull = 4,         // the context's collected heap stayed full
  kLargeAllocation = 5,  // the engine was refused one allocation (allocation_guard.h)
};

// One thread's runs as the watchdog sees them. The owner writes m_run_seq
// and m_deadline_ns on its thread; the watchdog reads them on its own.
class WatchedRuns {
 public:
  virtual ~WatchedRuns() = default;
  // Asks run `seq` to stop; called under the watchdog's lock, from any thread.
  virtual void RequestStop(uint64_t seq, RunStop why) = 0;
  // Asks run `seq` to measure its context's memory, and stop if it holds
  // more than it may; as RequestStop.
  virtual void RequestMeasure(uint64_t seq) = 0;

 protected:
  friend class Watchdog;
  std::atomic<uint64_t> m_run_seq{0};
  std::atomic<int64_t> m_deadline_ns{0};  // 0 while no run is under way

 private:
  // The watchdog's own bookkeeping (under its lock).
  uint64_t m_watch_seq = 0;
  size_t m_watch_heap = 0;
};

class Watchdog {
 public:
  struct Limits {
    int64_t tick_ns = 25'000'000;      // how often it looks while runs are under way
    int idle_ticks_before_sleep = 40;  // looks without a run before it sleeps
    size_t heap_growth_bytes = 0;      // a run whose process heap grows more is measured
  };
  using HeapFn = size_t (*)();

  // `lock` guards the watched list and every RequestStop; the owner shares it.
  Watchdog(std::mutex& lock, Limits limits, HeapFn heap) : m_lock(lock), m_limits(limits), m_heap(heap) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The runs it watches; change and read them under the lock.
  std::vector<WatchedRuns*>& watched() { return m_watched; }

  // One look at every watched run at `now_ns` (steady clock), under the lock:
  // stops what must stop. Returns when to look next, or 0 when it has seen no
  // run for idle_ticks_before_sleep looks and may sleep until Wake.
  int64_t Look(int64_t now_ns);

  // Starts the thread (once).
  void Start();
  // A run started: wakes the thread if it sleeps. Any thread, without the lock.
  void Wake();
  // Waits on the watchdog's condition, releasing `held` (a lock of the
  // shared mutex) for at most `ns`.
  void WaitFor(std::unique_lock<std::mutex>& held, int64_t ns);
  // Ends the thread and waits for it; call without the lock.
  void Quit();

 private:
  void Main();

  std::mutex& m_lock;
  const Limits m_limits;
  const HeapFn m_heap;
  std::condition_variable m_cv;
  std::thread m_thread;
  std::vector<WatchedRuns*> m_watched;
  bool m_quit = false;
  std::atomic<bool> m_sleeping{false};
  int m_idle_ticks = 0;
};

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_WATCHDOG_H_
