// See watchdog.h. The thread looks every tick while runs are under way and
// sleeps on its condition once none has been seen for a while, so an idle
// process costs nothing.
#include "waypost/pac/watchdog.h"

#include <algorithm>
#include <chrono>

namespace waypost::pac {

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t Watchdog::Look(int64_t now) {
  int64_t wake = now + m_limits.tick_ns;
  bool any_run = false;
  for (WatchedRuns* runs : m_watched) {
    const uint64_t seq = runs->m_run_seq.load(std::memory_order_acquire);
    const int64_t deadline = runs->m_deadline_ns.load(std::memory_order_acquire);
    // A deadline read across the start of a new run belongs to the old one.
    if (deadline == 0 || runs->m_run_seq.load(std::memory_order_acquire) != seq) continue;
    any_run = true;
    if (now >= deadline) {
      runs->RequestStop(seq, RunStop::kTimeLimit);
      continue;
    }
    wake = std::min(wake, deadline);
    // The heap is read (which locks malloc's arenas) only for runs seen on
    // two looks: short calls, the usual case, never pay for it.
    if (runs->m_watch_seq != seq) {
      runs->m_watch_seq = seq;
      runs->m_watch_heap = 0;
    } else if (runs->m_watch_heap == 0) {
      runs->m_watch_heap = m_heap();
    } else if (m_heap() > runs->m_watch_heap + m_limits.heap_growth_bytes) {
      // The process grew, not necessarily the run's context: it measures
      // itself. Measured again from here on, not at every look.
      runs->m_watch_heap = m_heap();
      runs->RequestMeasure(seq);
    }
  }
  m_idle_ticks = any_run ? 0 : m_idle_ticks + 1;
  if (m_idle_ticks > m_limits.idle_ticks_before_sleep) {
    m_idle_ticks = 0;
    return 0;
  }
  return wake;
}

void Watchdog::Start() {
  if (!m_thread.joinable()) m_thread = std::thread(&Watchdog::Main, this);
}

void Watchdog::Wake() {
  if (!m_sleeping.load()) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_sleeping = false;
  m_cv.notify_all();
}

void Watchdog::WaitFor(std::unique_lock<std::mutex>& held, int64_t ns) {
  m_cv.wait_for(held, std::chrono::nanoseconds(ns));
}

void Watchdog::Quit() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = true;
    m_sleeping = false;
    m_cv.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
}

void Watchdog::Main() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_quit) {
    const int64_t now = NowNs();
    const int64_t wake = Look(now);
    if (wake == 0) {
      m_sleeping = true;
      // A run that started before the flag was visible is seen here.
      bool armed = false;
      for (WatchedRuns* runs : m_watched) armed = armed || runs->m_deadline_ns.load() != 0;
      if (!armed) m_cv.wait(lock, [this] { return m_quit || !m_sleeping; });
      m_sleeping = false;
      continue;
    }
    m_cv.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(wake - now, 1'000'000)));
  }
}

}  // namespace waypost::pac
