// Threads for the engine's helper tasks (off-thread compiles, parallel
// marking and sweeping, freeing), made on demand.
#include "waypost/pac/helper_threads.h"

#include <jsapi.h>
#include <js/HelperThreadAPI.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace waypost::pac {
namespace {

// As the engine's own pool: a compile of deeply nested code needs a deep
// stack, and the engine keeps its recursion within what it is told.
constexpr size_t kStackBytes = size_t{2} << 20;
constexpr size_t kMostThreads = 8;

struct Pool {
  std::mutex mutex;
  std::condition_variable work;
  size_t pending = 0;  // tasks handed over and not taken yet
  size_t waiting = 0;  // threads waiting for one
  size_t threads = 0;
  size_t most = 0;
};

// Made once and never freed: its threads wait on it until the process ends,
// after the engine shut down too.
Pool* g_pool = nullptr;

void* Work(void*) {
  Pool& pool = *g_pool;
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    ++pool.waiting;
    pool.work.wait(lock, [&] { return pool.pending > 0; });
    --pool.waiting;
    --pool.pending;
    lock.unlock();
    JS::RunHelperThreadTask();
    lock.lock();
  }
  return nullptr;
}

// A thread for the next task; false when none can be made.
bool StartThread() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kStackBytes) == 0 &&
                       pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                       pthread_create(&thread, &attr, Work, nullptr) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

void Dispatch(JS::DispatchReason) {
  Pool& pool = *g_pool;
  std::lock_guard<std::mutex> lock(pool.mutex);
  ++pool.pending;
  // A thread already waiting takes it; else one more, while under the
  // limit. Past it (or if no thread can be made) the task waits for a
  // thread to finish its own.
  if (pool.pending > pool.waiting && pool.threads < pool.most && StartThread()) ++pool.threads;
  pool.work.notify_one();
}

}  // namespace

void RunEngineHelpersOnDemand() {
  g_pool = new Pool;
  g_pool->most = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostThreads);
  JS::SetHelperThreadTaskCallback(Dispatch, g_pool->most, kStackBytes);
}

}  // namespace waypost::pac
