// A clock for the connection test that advances only when the test sleeps:
// the 10.2 second read loop runs in microseconds and always takes the same
// number of rounds, however loaded the machine is.
//
//   auto clock = std::make_shared<FakeClock>();
//   ProxyDebugTool tool(nullptr, nullptr, sockets, clock);
//   tool.OnTestNow();            // clock->Seconds() == 10.5, clock->sleeps {500, 500, ...}
#ifndef WAYPOST_DEBUGTOOL_TESTING_FAKE_CLOCK_H_
#define WAYPOST_DEBUGTOOL_TESTING_FAKE_CLOCK_H_

#include <vector>

#include "waypost/debugtool/connection_platform.h"

namespace waypost::testing {

class FakeClock : public Clock {
 public:
  Stopwatch Now() override {
    Stopwatch s;
    s.seconds = static_cast<int>(1000000 + m_ms / 1000);
    s.milliseconds = static_cast<int>(m_ms % 1000);
    return s;
  }
  void Sleep(int milliseconds) override {
    m_ms += milliseconds;
    sleeps.push_back(milliseconds);
  }
  double Seconds() const { return m_ms / 1000.0; }
  long long m_ms{0};
  std::vector<int> sleeps;
};

}  // namespace waypost::testing

#endif  // WAYPOST_DEBUGTOOL_TESTING_FAKE_CLOCK_H_
