// The re-check schedule as tables: what a server's headers make of the
// freshness, and, on a fake clock, at which lookups a kept script is fetched.
#include "waypost/pac/refresh_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace waypost::pac {
namespace {

// The policy counts in milliseconds, so the tables write delays as multiples of these two; kDate
// and the clock argument of FreshnessFromHeaders are in epoch seconds instead.
constexpr int64_t kS = 1000;
constexpr int64_t kH = 3600 * kS;

TEST(RefreshPolicyTest, FreshnessFromHeaders) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  constexpr int64_t kDate = 784111777;
  struct Row {
    const char* what;
    const char* cache_control;
    const char* expires;
    const char* date;
    // nullopt and 0 are different outcomes: RefreshPolicy::Fetched turns nullopt into the 12 h
    // maximum, but raises 0 to the 10 s floor.
    std::optional<int64_t> expected_ms;
  } rows[] = {
      {"nothing said", "", "", "", std::nullopt},
      {"max-age", "max-age=300", "", "", 300 * kS},
      {"max-age among others, quoted", "public, max-age=\"60\"", "", "", 60 * kS},
      {"directive names without case", "Max-Age=5", "", "", 5 * kS},
      {"max-age wins over Expires", "max-age=7", "Sun, 06 Nov 1994 09:49:37 GMT", "", 7 * kS},
      {"no-cache", "no-cache", "", "", 0},
      {"no-store beside max-age", "max-age=600, no-store", "", "", 0},
      {"malformed max-age ignored, Expires used", "max-age=abc", "Sun, 06 Nov 1994 08:50:37 GMT",
       "Sun, 06 Nov 1994 08:49:37 GMT", 60 * kS},
      {"Expires minus Date", "", "Sun, 06 Nov 1994 08:50:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", 60 * kS},
      {"Expires without Date counts from now", "", "Sun, 06 Nov 1994 08:51:37 GMT", "", 60 * kS},
      {"Expires in the past", "", "Sun, 06 Nov 1994 08:00:00 GMT", "", 0},
      {"Expires that is no date is stale", "", "0", "", 0},
      {"RFC 850 date", "", "Sunday, 06-Nov-94 08:50:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", 60 * kS},
      {"asctime date", "", "Sun Nov  6 08:50:37 1994", "Sun, 06 Nov 1994 08:49:37 GMT", 60 * kS},
      {"huge max-age does not overflow", "max-age=99999999999999999999", "", "", (int64_t{1} << 40) * kS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The clock is set 60 s past kDate so that a row shows which base was subtracted. Expires
    // 08:50:37 gives 60 s against its Date of 08:49:37 but would give 0 against the clock; the row
    // without a Date needs 08:51:37 to reach 60 s.
    EXPECT_EQ(FreshnessFromHeaders(row.cache_control, row.expires, row.date, kDate + 60), row.expected_ms);
  }
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), kDate);
  // The same nullopt has two effects in FreshnessFromHeaders: an unreadable Expires means stale,
  // while an unreadable Date is replaced by the clock.
  EXPECT_EQ(ParseHttpDate("yesterday"), std::nullopt);
}

// What the script server does when it is asked at `ms`: fail, or answer with
// a freshness (nullopt: it says nothing).
struct Server {
  bool fails = false;
  // Ignored when fails is set. A default Server{} is thus a success without caching headers.
  std::optional<int64_t> freshness_ms;
};

// Lookups every `step_ms` from 0 to `until_ms`; the times at which one fetched.
std::vector<int64_t> Fetches(int64_t step_ms, int64_t until_ms, const std::function<Server(int64_t)>& server) {
  RefreshPolicy policy;
  std::vector<int64_t> fetches;
  // A fetch lands on the first lookup at or after its due time, so expected times are exact where
  // the step divides the delay. The end is inclusive: the 30 h row needs its lookup at 90 h. A
  // step of 0 would loop forever.
  for (int64_t now = 0; now <= until_ms; now += step_ms) {
    if (!policy.Due(now)) continue;
    fetches.push_back(now);
    // Each fetch must report its outcome to the policy, or the policy would stay due and the next
    // lookup would fetch again.
    const Server answer = server(now);
    if (answer.fails) {
      policy.Failed(now);
    } else {
      policy.Fetched(now, answer.freshness_ms);
    }
  }
  return fetches;
}

TEST(RefreshPolicyTest, FetchesOnAFakeClock) {
  struct Row {
    const char* what;
    int64_t step_ms;
    int64_t until_ms;
    std::function<Server(int64_t)> server;
    std::vector<int64_t> expected;
  } rows[] = {
      {"server says nothing: every 12 h", 60 * kS, 25 * kH, [](int64_t) { return Server{}; }, {0, 12 * kH, 24 * kH}},
      {"max-age=1 is held to 10 s",
       1 * kS,
       35 * kS,
       [](int64_t) {
         return Server{false, 1 * kS};
       },
       {0, 10 * kS, 20 * kS, 30 * kS}},
      {"max-age=0 too",
       500,
       21 * kS,
       [](int64_t) {
         // Due compares with >=, so the lookup at 9.5 s is skipped and the one at 10 s fetches.
         return Server{false, 0};
       },
       {0, 10 * kS, 20 * kS}},
      {"max-age=300",
       10 * kS,
       700 * kS,
       [](int64_t) {
         return Server{false, 300 * kS};
       },
       {0, 300 * kS, 600 * kS}},
      {"a day of max-age is held to 12 h",
       60 * kS,
       13 * kH,
       [](int64_t) {
         return Server{false, 24 * kH};
       },
       {0, 12 * kH}},
      {"down: 8 s, 32 s, 2 min, then every 4 h",
       1 * kS,
       9 * kH,
       [](int64_t) {
         // Waits add up from each failure: 0 + 8 = 8, 8 + 32 = 40, 40 + 120 = 160 s. From the
         // fourth failure on the count stays at 4, which repeats the 4 h step.
         return Server{true, {}};
       },
       {0, 8 * kS, 40 * kS, 160 * kS, 160 * kS + 4 * kH, 160 * kS + 8 * kH}},
      {"back after two failures: the back-off starts over",
       1 * kS,
       200 * kS,
       [](int64_t now) {
         // The server recovers at 30 s, but the failure at 8 s set the next check for 40 s, so
         // that is when the recovery is noticed.
         return now < 30 * kS ? Server{true, {}} : Server{false, 60 * kS};
       },
       {0, 8 * kS, 40 * kS, 100 * kS, 160 * kS}},
      {"fails after a success: 8 s first",
       1 * kS,
       80 * kS,
       [](int64_t now) {
         // The failure at 20 s is the first in a row, giving 28 s, then 28 + 32 = 60 s; the next
         // check, at 180 s, is past the end.
         return now == 0 ? Server{false, 20 * kS} : Server{true, {}};
       },
       {0, 20 * kS, 28 * kS, 60 * kS}},
      {"lookups rarer than the schedule fetch at each",
       30 * kH,
       90 * kH,
       [](int64_t) { return Server{}; },
       {0, 30 * kH, 60 * kH, 90 * kH}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Fetches(row.step_ms, row.until_ms, row.server), row.expected);
  }
}

TEST(RefreshPolicyTest, WaitAndReset) {
  RefreshPolicy policy;
  EXPECT_TRUE(policy.Due(0));
  policy.Failed(1000);
  EXPECT_EQ(policy.WaitMs(1000), 8 * kS);
  // The due time is fixed at 1000 + 8000 = 9000 when the failure is reported, so asking later
  // shortens the wait.
  EXPECT_EQ(policy.WaitMs(5000), 4 * kS);
  EXPECT_EQ(policy.failures(), 1);
  policy.Reset();
  // Without the reset, 1001 would still be 7999 ms early.
  EXPECT_TRUE(policy.Due(1001));
  EXPECT_EQ(policy.failures(), 0);
}

}  // namespace
}  // namespace waypost::pac
