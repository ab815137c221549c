// Runs a function on a thread with a stack as small as a host's worker
// thread may have, so that a reader which recurses once per level of its
// input fails a test instead of passing on the main thread's 8 MB.
//
//   testing::RunOnStack(512 << 10, [&] { policy = ResolveChromeProxyPolicy(files, diagnostics); });
#ifndef WAYPOST_TESTING_SMALL_STACK_H_
#define WAYPOST_TESTING_SMALL_STACK_H_

#include <pthread.h>

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

namespace waypost::testing {

inline void RunOnStack(size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const int started = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  ASSERT_EQ(started, 0);
  pthread_join(thread, nullptr);
}

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_SMALL_STACK_H_
