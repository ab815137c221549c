#include "waypost/platform/clock.h"

#include <ctime>

namespace waypost {

namespace {

class SystemClock final : public MonotonicClock {
 public:
  int64_t NowMs() const override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }
};

}  // namespace

int64_t MonotonicClock::WallSeconds() const { return static_cast<int64_t>(std::time(nullptr)); }

std::shared_ptr<MonotonicClock> SystemMonotonicClock() {
  static const std::shared_ptr<MonotonicClock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace waypost
