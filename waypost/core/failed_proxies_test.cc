// The failed-proxy memory on a fake clock: a reported proxy stays last for
// five minutes, then the answer keeps its own order again.
#include "waypost/core/failed_proxies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace waypost {
namespace {

constexpr int64_t kMin = 60 * 1000;

const ProxyEntry kP1{ProxyKind::kHttp, "p1.corp.example", 3128};
const ProxyEntry kP2{ProxyKind::kHttp, "p2.corp.example", 3128};
const ProxyEntry kS1{ProxyKind::kSocks5, "s1.corp.example", 1080};
// A default ProxyEntry is DIRECT, as the expected texts below show.
const ProxyEntry kDirect{};

// Joins the entries as a script would write its answer, so that a failed comparison prints two
// readable lists.
std::string Show(const ProxyEntryList& list) {
  std::string out;
  for (const ProxyEntry& e : list) out += (out.empty() ? "" : "; ") + FormatProxyEntry(e);
  return out;
}

// Times are milliseconds on a clock that starts at 0, and each row's reports are given in time
// order. In the row with a second report the question comes 8 minutes after the first but 4 after
// the second, so the proxy is still last. Where two have failed, p2 was reported before p1, yet p1
// comes first at the end: the order is that of the answer, not of the reports.
TEST(FailedProxiesTest, AReportedProxyStaysLastForFiveMinutes) {
  struct Row {
    const char* what;
    std::vector<std::pair<ProxyEntry, int64_t>> reports;  // entry, at
    int64_t asked_at;
    ProxyEntryList answer;
    const char* expected;
  } rows[] = {
      {"nothing reported",
       {},
       0,
       {kP1, kP2, kDirect},
       "PROXY p1.corp.example:3128; PROXY p2.corp.example:3128; DIRECT"},
      {"reported: last",
       {{kP1, 0}},
       1 * kMin,
       {kP1, kP2, kDirect},
       "PROXY p2.corp.example:3128; DIRECT; PROXY p1.corp.example:3128"},
      {"still last just before 5 min",
       {{kP1, 0}},
       5 * kMin - 1,
       {kP1, kP2, kDirect},
       "PROXY p2.corp.example:3128; DIRECT; PROXY p1.corp.example:3128"},
      {"back in place at 5 min",
       {{kP1, 0}},
       5 * kMin,
       {kP1, kP2, kDirect},
       "PROXY p1.corp.example:3128; PROXY p2.corp.example:3128; DIRECT"},
      {"a second report starts the 5 min again",
       {{kP1, 0}, {kP1, 4 * kMin}},
       8 * kMin,
       {kP1, kP2},
       "PROXY p2.corp.example:3128; PROXY p1.corp.example:3128"},
      {"two failed keep their order at the end",
       {{kP2, 0}, {kP1, 1}},
       2,
       {kP1, kP2, kS1},
       "SOCKS5 s1.corp.example:1080; PROXY p1.corp.example:3128; PROXY p2.corp.example:3128"},
      {"all failed: all kept, in order",
       {{kP1, 0}, {kP2, 0}},
       1,
       {kP1, kP2},
       "PROXY p1.corp.example:3128; PROXY p2.corp.example:3128"},
      {"host letters without case",
       {{ProxyEntry{ProxyKind::kHttp, "P1.Corp.Example", 3128}, 0}},
       1,
       {kP1, kP2},
       "PROXY p2.corp.example:3128; PROXY p1.corp.example:3128"},
      {"another port is another proxy",
       {{ProxyEntry{ProxyKind::kHttp, "p1.corp.example", 8080}, 0}},
       1,
       {kP1, kP2},
       "PROXY p1.corp.example:3128; PROXY p2.corp.example:3128"},
      {"another type is another proxy",
       {{ProxyEntry{ProxyKind::kHttps, "p1.corp.example", 3128}, 0}},
       1,
       {kP1, kP2},
       "PROXY p1.corp.example:3128; PROXY p2.corp.example:3128"},
      {"DIRECT is never put last", {{kDirect, 0}}, 1, {kDirect, kP1}, "DIRECT; PROXY p1.corp.example:3128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A memory of its own for each row, so that no report reaches the next one.
    FailedProxies failed;
    for (const auto& [entry, at] : row.reports) failed.Report(entry, at);
    // Deprioritize reorders its argument in place and the row is const, hence the copy.
    ProxyEntryList answer = row.answer;
    failed.Deprioritize(answer, row.asked_at);
    EXPECT_EQ(Show(answer), row.expected);
  }
}

TEST(FailedProxiesTest, MemoryIsBoundedAndCleared) {
  FailedProxies failed;
  // DIRECT is refused and leaves nothing behind, so the loop below starts from an empty memory.
  EXPECT_FALSE(failed.Report(kDirect, 0));
  EXPECT_TRUE(failed.Empty());
  // 74 different proxies, p0 to p73, against a limit of 64: p0 to p9 are pushed out and p10 to p73
  // stay. They are reported at 0 to 73 ms and looked up at 100 ms, so none has expired and p0 can
  // be missing only because of the limit.
  for (int i = 0; i < static_cast<int>(kMaxFailedProxies) + 10; ++i) {
    failed.Report(ProxyEntry{ProxyKind::kHttp, "p" + std::to_string(i), 3128}, i);
  }
  // The oldest reports made room for the newest.
  EXPECT_FALSE(failed.Failed(ProxyEntry{ProxyKind::kHttp, "p0", 3128}, 100));
  EXPECT_TRUE(failed.Failed(ProxyEntry{ProxyKind::kHttp, "p" + std::to_string(kMaxFailedProxies + 9), 3128}, 100));
  ProxyEntryList answer{kP1, kP2};
  // The memory is full, but holds neither proxy of this answer: nothing moves. The short host "p1"
  // is not "p1.corp.example".
  EXPECT_FALSE(failed.Deprioritize(answer, 100));
  // Reporting into the full memory pushes out the oldest, p10, and the new entry counts at once.
  failed.Report(kP1, 100);
  EXPECT_TRUE(failed.Deprioritize(answer, 101));
  failed.Clear();
  EXPECT_TRUE(failed.Empty());
}

}  // namespace
}  // namespace waypost
