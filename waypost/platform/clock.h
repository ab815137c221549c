// The monotonic clock a long-lived detector schedules by (script re-checks,
// the failed proxies' 5 minutes, the wait after a network change). Tests hand
// a detector a fake one:
//
//   struct FakeClock : waypost::MonotonicClock {
//     int64_t now = 0;
//     int64_t NowMs() const override { return now; }
//   };
#ifndef WAYPOST_PLATFORM_CLOCK_H_
#define WAYPOST_PLATFORM_CLOCK_H_

#include <cstdint>
#include <memory>

namespace waypost {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Milliseconds from an arbitrary origin; never goes back.
  virtual int64_t NowMs() const = 0;
  // Seconds since the epoch, for the dates of HTTP headers.
  virtual int64_t WallSeconds() const;
};

// CLOCK_MONOTONIC and the wall clock.
std::shared_ptr<MonotonicClock> SystemMonotonicClock();

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_CLOCK_H_
