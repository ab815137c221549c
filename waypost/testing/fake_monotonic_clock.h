// A clock a test moves by hand, for what a long-lived detector schedules
// (script re-checks, failed proxies, the wait after a network change):
//
//   auto clock = std::make_shared<waypost::testing::FakeMonotonicClock>();
//   detector.SetClock(clock);
//   clock->Advance(8000);  // 8 s later
#ifndef WAYPOST_TESTING_FAKE_MONOTONIC_CLOCK_H_
#define WAYPOST_TESTING_FAKE_MONOTONIC_CLOCK_H_

#include <cstdint>

#include "waypost/platform/clock.h"

namespace waypost::testing {

class FakeMonotonicClock : public MonotonicClock {
 public:
  int64_t NowMs() const override { return m_now_ms; }
  // The wall clock moves with it, from 2024-01-01T00:00:00Z.
  int64_t WallSeconds() const override { return 1704067200 + m_now_ms / 1000; }
  void Advance(int64_t ms) { m_now_ms += ms; }

 private:
  int64_t m_now_ms = 1000000;
};

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_FAKE_MONOTONIC_CLOCK_H_
