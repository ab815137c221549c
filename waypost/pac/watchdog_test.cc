#include "waypost/pac/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace waypost::pac {
namespace {

// A thread's runs as the engine keeps them, recording the stops asked for.
class FakeRuns : public WatchedRuns {
 public:
  void Begin(uint64_t seq, int64_t deadline) {
    m_run_seq = seq;
    m_deadline_ns = deadline;
  }
  void End() { m_deadline_ns = 0; }
  void RequestStop(uint64_t seq, RunStop why) override {
    m_stops.emplace_back(seq, why);
    m_stopped.notify_all();
  }
  void RequestMeasure(uint64_t seq) override { m_measures.push_back(seq); }
  std::vector<std::pair<uint64_t, RunStop>> m_stops;
  std::vector<uint64_t> m_measures;
  std::condition_variable m_stopped;
};

size_t g_heap = 0;
size_t FakeHeap() { return g_heap; }

constexpr size_t kGrowth = 256u << 20;

class WatchdogLookTest : public ::testing::Test {
 protected:
  WatchdogLookTest() : m_watchdog(m_lock, Watchdog::Limits{25, 3, kGrowth}, FakeHeap) {
    g_heap = size_t{1} << 30;
    m_watchdog.watched() = {&m_a, &m_b};
  }
  std::mutex m_lock;
  Watchdog m_watchdog;
  FakeRuns m_a, m_b;
};

TEST_F(WatchdogLookTest, StopsRunsPastTheirDeadlineOnly) {
  m_a.Begin(7, 100);
  m_b.Begin(3, 200);
  // Before both deadlines: the next look comes at the earlier of the tick and the deadlines.
  EXPECT_EQ(m_watchdog.Look(90), 100);
  EXPECT_TRUE(m_a.m_stops.empty());
  EXPECT_EQ(m_watchdog.Look(120), 145);
  EXPECT_EQ(m_a.m_stops, (std::vector<std::pair<uint64_t, RunStop>>{{7, RunStop::kTimeLimit}}));
  EXPECT_TRUE(m_b.m_stops.empty());
  // A run that ended is never stopped, whatever the time.
  m_b.End();
  m_watchdog.Look(1000);
  EXPECT_TRUE(m_b.m_stops.empty());
}

// The process's heap is not the run's: growth under a run has the run
// measure its own context, once per limit's worth of growth, and stops
// nothing by itself.
TEST_F(WatchdogLookTest, HasARunMeasuredWhenTheHeapGrowsUnderIt) {
  m_a.Begin(1, 10'000);
  m_watchdog.Look(0);   // first look: the run is noted, the heap not read
  g_heap += kGrowth;    // growth before the base is taken does not count
  m_watchdog.Look(25);  // second look: the base
  g_heap += kGrowth;
  m_watchdog.Look(50);
  EXPECT_TRUE(m_a.m_measures.empty());  // exactly the limit is allowed
  g_heap += 1;
  m_watchdog.Look(75);
  EXPECT_EQ(m_a.m_measures, (std::vector<uint64_t>{1}));
  m_watchdog.Look(100);  // no more growth: no second measure
  EXPECT_EQ(m_a.m_measures, (std::vector<uint64_t>{1}));
  g_heap += kGrowth + 1;
  m_watchdog.Look(125);
  EXPECT_EQ(m_a.m_measures, (std::vector<uint64_t>{1, 1}));
  EXPECT_TRUE(m_a.m_stops.empty());
  // A new run starts from a new base.
  m_a.m_measures.clear();
  m_a.Begin(2, 10'000);
  m_watchdog.Look(150);
  m_watchdog.Look(175);
  m_watchdog.Look(200);
  EXPECT_TRUE(m_a.m_measures.empty());
}

TEST_F(WatchdogLookTest, MaySleepAfterIdleLooks) {
  EXPECT_NE(m_watchdog.Look(0), 0);
  EXPECT_NE(m_watchdog.Look(25), 0);
  EXPECT_NE(m_watchdog.Look(50), 0);
  EXPECT_EQ(m_watchdog.Look(75), 0);  // the fourth look without a run
  // A run seen resets the count.
  EXPECT_NE(m_watchdog.Look(100), 0);
  m_a.Begin(1, 1'000);
  EXPECT_NE(m_watchdog.Look(125), 0);
  m_a.End();
  EXPECT_NE(m_watchdog.Look(150), 0);
}

// The thread: it wakes for a run started while it sleeps and stops it at its
// deadline. Waits are bounded; nothing is timed.
TEST(WatchdogThreadTest, WakesForANewRunAndStopsIt) {
  std::mutex lock;
  Watchdog watchdog(lock, Watchdog::Limits{1'000'000, 1, kGrowth}, FakeHeap);
  FakeRuns runs;
  {
    std::lock_guard<std::mutex> held(lock);
    watchdog.watched().push_back(&runs);
  }
  watchdog.Start();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  runs.Begin(5, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  watchdog.Wake();
  {
    std::unique_lock<std::mutex> held(lock);
    EXPECT_TRUE(runs.m_stopped.wait_for(held, std::chrono::seconds(60), [&] { return !runs.m_stops.empty(); }));
    ASSERT_FALSE(runs.m_stops.empty());
    EXPECT_EQ(runs.m_stops.front(), std::make_pair(uint64_t{5}, RunStop::kTimeLimit));
    runs.End();
  }
  watchdog.Quit();
}

}  // namespace
}  // namespace waypost::pac
