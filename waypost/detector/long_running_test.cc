// A detector that lives for days, on a fake clock: when it fetches its
// script again, what a captive portal costs, how long a reported proxy stays
// last, and what a network change drops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "waypost/core/decision.h"
#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/network_changes.h"
#include "waypost/sources/resolver.h"
#include "waypost/sources/wpad.h"
#include "waypost/testing/fake_download.h"
#include "waypost/testing/fake_monotonic_clock.h"
#include "waypost/testing/temp_dir.h"

namespace {

using waypost::testing::Downloads;
using waypost::testing::FakeDownload;
using waypost::testing::FakeMonotonicClock;
using waypost::testing::TempDir;

constexpr int64_t kS = 1000;
constexpr int64_t kMin = 60 * kS;
constexpr int64_t kH = 60 * kMin;
constexpr char kPacUrl[] = "http://intranet/proxy.pac";

// A script server behind the conditional callback: the body it serves, its
// caching headers, and whether it is down. A conditional request whose ETag
// matches gets 304.
struct ScriptServer {
  TempDir* folder = nullptr;
  std::string body;
  std::string cache_control;
  bool down = false;
  int fetches = 0;
  int not_modified = 0;
  int files = 0;

  std::string Etag() const { return "\"" + std::to_string(std::hash<std::string>()(body)) + "\""; }
};

ScriptServer& Server() {
  static ScriptServer server;
  return server;
}

bool ServeConditionally(const waypost::DownloadRequest& request, waypost::DownloadReply& reply) {
  ScriptServer& server = Server();
  ++server.fetches;
  if (server.down) {
    reply.detail = "connection refused";
    return false;
  }
  reply.cache_control = server.cache_control;
  reply.etag = server.Etag();
  if (!request.if_none_match.empty() && request.if_none_match == reply.etag) {
    ++server.not_modified;
    reply.not_modified = true;
    return true;
  }
  // A fresh file each time, as a host's cache might name it.
  reply.local_path = server.folder->Write("fetch" + std::to_string(server.files++) + ".pac", server.body);
  return true;
}

// A script that says which version it is, and announces each start.
std::string Script(const std::string& version) {
  return "alert('started " + version + "');\nfunction FindProxyForURL(u, h) { return 'PROXY " + version +
         ".corp:3128'; }\n";
}

class LongRunningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Downloads() = {};
    Server() = ScriptServer();
    Server().folder = &m_served;
    m_env->Set("TMPDIR", m_tmp.path());
    m_env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
    m_detector = std::make_unique<CWaypost>(FakeDownload, nullptr, nullptr, m_env);
    m_detector->AttachDebugDialog(&m_dialog);
    m_detector->SetClock(m_clock);
  }

  // The raw answer for a URL, or "error N".
  std::string Ask(const char* pacUrl = kPacUrl) {
    char buffer[1024] = "";
    int size = sizeof buffer;
    const int result = m_detector->GetProxyFromPAC("http://www.example.com/", pacUrl, buffer, &size);
    return result == 0 ? std::string(buffer) : "error " + std::to_string(result);
  }

  int Starts(const std::string& version) const {
    int n = 0;
    const std::string needle = "started " + version;
    for (size_t at = m_dialog.m_output.find(needle); at != std::string::npos;
         at = m_dialog.m_output.find(needle, at + 1)) {
      ++n;
    }
    return n;
  }

  TempDir m_tmp;
  TempDir m_served;
  std::shared_ptr<waypost::MapEnvironment> m_env = std::make_shared<waypost::MapEnvironment>();
  std::shared_ptr<FakeMonotonicClock> m_clock = std::make_shared<FakeMonotonicClock>();
  waypost::ProxyDebugModel m_dialog;
  std::unique_ptr<CWaypost> m_detector;
};

// One lookup of a scenario: first move the clock, then change the server,
// then ask; the fetches the lookup made and the answer it gave.
struct Step {
  int64_t advance_ms;
  const char* serve;  // new body (a version name, "page", "broken"), or null to keep it
  bool down;
  int fetches;
  const char* answer;
};

std::string Body(const std::string& serve) {
  if (serve == "page") return "<!DOCTYPE html><html><body>Sign in to the guest network</body></html>\n";
  if (serve == "broken") return "function FindProxyForURL(u, h) { return 'DIRECT'\n";  // no closing brace
  return Script(serve);
}

TEST_F(LongRunningTest, RefreshAndBackOffOnAFakeClock) {
  struct Row {
    const char* what;
    const char* cache_control;
    std::vector<Step> steps;
  } rows[] = {
      {"max-age=1 is held to 10 s; 304 and unchanged keep the script; a change is picked up",
       "max-age=1",
       {
           {0, "v1", false, 1, "PROXY v1.corp:3128"},
           {5 * kS, nullptr, false, 0, "PROXY v1.corp:3128"},
           {5 * kS, nullptr, false, 1, "PROXY v1.corp:3128"},  // 304
           {5 * kS, "v2", false, 0, "PROXY v1.corp:3128"},     // fresh for 10 s still
           {5 * kS, nullptr, false, 1, "PROXY v2.corp:3128"},
           {10 * kS, nullptr, false, 1, "PROXY v2.corp:3128"},
       }},
      {"the server says nothing: 12 h",
       "",
       {
           {0, "v1", false, 1, "PROXY v1.corp:3128"},
           {1 * kH, "v2", false, 0, "PROXY v1.corp:3128"},
           {11 * kH, nullptr, false, 1, "PROXY v2.corp:3128"},
           {11 * kH, nullptr, false, 0, "PROXY v2.corp:3128"},
           {1 * kH, nullptr, false, 1, "PROXY v2.corp:3128"},
       }},
      {"the server goes down: the kept script answers; 8 s, 32 s, 2 min, then 4 h",
       "max-age=60",
       {
           {0, "v1", false, 1, "PROXY v1.corp:3128"},
           {60 * kS, nullptr, true, 1, "PROXY v1.corp:3128"},
           {7 * kS, nullptr, true, 0, "PROXY v1.corp:3128"},
           {1 * kS, nullptr, true, 1, "PROXY v1.corp:3128"},   // +8 s
           {32 * kS, nullptr, true, 1, "PROXY v1.corp:3128"},  // +32 s
           {119 * kS, nullptr, true, 0, "PROXY v1.corp:3128"},
           {1 * kS, nullptr, true, 1, "PROXY v1.corp:3128"},  // +2 min
           {3 * kH, nullptr, true, 0, "PROXY v1.corp:3128"},
           {1 * kH, nullptr, true, 1, "PROXY v1.corp:3128"},  // +4 h
           {4 * kH, "v2", false, 1, "PROXY v2.corp:3128"},    // back: the new version
       }},
      {"a broken or non-script new version keeps the old one",
       "max-age=10",
       {
           {0, "v1", false, 1, "PROXY v1.corp:3128"},
           {10 * kS, "broken", false, 1, "PROXY v1.corp:3128"},
           {8 * kS, nullptr, false, 1, "PROXY v1.corp:3128"},  // retried as a failure, not started again
           {32 * kS, "page", false, 1, "PROXY v1.corp:3128"},
           {2 * kMin, "v2", false, 1, "PROXY v2.corp:3128"},
       }},
      {"a first fetch that fails is retried on the same steps, not at every lookup",
       "",
       {
           {0, "v1", true, 1, "error -2"},
           {1 * kS, nullptr, true, 0, "error -2"},
           {7 * kS, nullptr, true, 1, "error -2"},
           {31 * kS, nullptr, false, 0, "error -2"},
           {1 * kS, nullptr, false, 1, "PROXY v1.corp:3128"},
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();
    m_detector->SetConditionalDownload(ServeConditionally);
    Server().cache_control = row.cache_control;
    int step = 0;
    for (const Step& s : row.steps) {
      SCOPED_TRACE("step " + std::to_string(step++));
      m_clock->Advance(s.advance_ms);
      if (s.serve != nullptr) Server().body = Body(s.serve);
      Server().down = s.down;
      const int before = Server().fetches;
      EXPECT_EQ(Ask(), s.answer);
      EXPECT_EQ(Server().fetches - before, s.fetches);
    }
  }
}

TEST_F(LongRunningTest, UnchangedOrRejectedContentIsNeverStartedAgain) {
  m_detector->SetConditionalDownload(ServeConditionally);
  Server().cache_control = "no-cache";
  Server().body = Script("v1");
  EXPECT_EQ(Ask(), "PROXY v1.corp:3128");
  // Without validators the same bytes come back whole: compared, not started.
  const auto noEtag = [](const waypost::DownloadRequest&, waypost::DownloadReply& reply) {
    ++Server().fetches;
    reply.cache_control = Server().cache_control;
    reply.local_path = Server().folder->Write("same.pac", Server().body);
    return true;
  };
  m_detector->SetConditionalDownload(noEtag);
  for (int i = 0; i < 3; ++i) {
    m_clock->Advance(10 * kS);
    EXPECT_EQ(Ask(), "PROXY v1.corp:3128");
  }
  EXPECT_EQ(Server().fetches, 4);
  EXPECT_EQ(Starts("v1"), 1);
  EXPECT_THAT(m_dialog.m_output, ::testing::HasSubstr("GetProxyFromPAC: http://intranet/proxy.pac unchanged"));

  // A version that starts with an error is started once, then recognised.
  Server().body = "alert('started bad'); throw new Error('half deployed');\nfunction FindProxyForURL(u, h) {}\n";
  m_clock->Advance(10 * kS);
  EXPECT_EQ(Ask(), "PROXY v1.corp:3128");
  m_clock->Advance(8 * kS);
  EXPECT_EQ(Ask(), "PROXY v1.corp:3128");
  EXPECT_EQ(Starts("bad"), 1);
  EXPECT_THAT(m_dialog.m_output, ::testing::HasSubstr("the new version of http://intranet/proxy.pac does not start; "
                                                      "the kept script answers"));
  // Only the kept copy stays on disk.
  EXPECT_EQ(m_tmp.Entries().size(), 1u);
}

// A reader that asks three times (Navigator) fetches three times in one
// detection, but a detection during the wait after failures fetches nothing.
TEST_F(LongRunningTest, ReadersTriesFetchOnlyOutsideTheWait) {
  waypost::ProxyRequest request;
  request.url = "http://www.example.com/";
  request.host_size = 1023;
  waypost::ScriptOptions three;
  three.tries = 3;
  EXPECT_EQ(m_detector->Seam().scripts().Decide(request, kPacUrl, three).result, -2);
  EXPECT_EQ(Downloads().calls.size(), 3u);
  m_clock->Advance(5 * kS);
  EXPECT_EQ(m_detector->Seam().scripts().Decide(request, kPacUrl, three).result, -2);
  EXPECT_EQ(Downloads().calls.size(), 3u);
  Downloads().files[kPacUrl] = m_served.Write("late.pac", Script("late"));
  m_clock->Advance(3 * kS);
  EXPECT_EQ(m_detector->Seam().scripts().Decide(request, kPacUrl, three).host, "late.corp");
  EXPECT_EQ(Downloads().calls.size(), 4u);
}

// The specified callback alone works as before, and is re-checked after 12 h.
TEST_F(LongRunningTest, TheSpecifiedCallbackIsReCheckedAfterTwelveHours) {
  Downloads().files[kPacUrl] = m_served.Write("a.pac", Script("v1"));
  EXPECT_EQ(Ask(), "PROXY v1.corp:3128");
  Downloads().files[kPacUrl] = m_served.Write("b.pac", Script("v2"));
  m_clock->Advance(12 * kH - 1);
  EXPECT_EQ(Ask(), "PROXY v1.corp:3128");
  m_clock->Advance(1);
  EXPECT_EQ(Ask(), "PROXY v2.corp:3128");
  EXPECT_EQ(Downloads().calls.size(), 2u);
}

// WPAD's script replaced by a captive portal's page: fetched at most once a
// minute, whatever the number of lookups.
TEST_F(LongRunningTest, ACaptivePortalPageIsFetchedAtMostOnceAMinute) {
  static FakeMonotonicClock* clock = nullptr;
  clock = m_clock.get();
  waypost::SetWpadResolver([](const char*) { return true; });
  waypost::SetWpadClock([] { return clock->NowMs(); });
  Downloads().files[waypost::kWpadUrl] =
      m_served.Write("portal.html", "<!DOCTYPE html><html><body>Sign in to the guest network</body></html>\n");

  std::vector<int64_t> fetchedAt;
  const int64_t start = m_clock->NowMs();
  waypost::SourceServices services = m_detector->Seam().Services();
  for (int second = 0; second < 5 * 60; ++second) {
    const size_t before = Downloads().calls.size();
    waypost::ProxyRequest request;
    request.url = "http://www.example.com/";
    request.host_size = 1023;
    const waypost::ProxyAnswer answer = waypost::DetectWpad("Test", request, services);
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.host, "");  // direct, as with no WPAD at all
    if (Downloads().calls.size() != before) fetchedAt.push_back((m_clock->NowMs() - start) / kS);
    m_clock->Advance(kS);
  }
  std::printf("captive portal: 300 lookups in 5 min, fetched at s:");
  for (const int64_t s : fetchedAt) std::printf(" %lld", static_cast<long long>(s));
  std::printf("\n");
  for (size_t i = 1; i < fetchedAt.size(); ++i) EXPECT_GE(fetchedAt[i] - fetchedAt[i - 1], 60);
  EXPECT_THAT(fetchedAt, ::testing::ElementsAre(0, 60, 120, 240));
  EXPECT_THAT(m_dialog.m_output,
              ::testing::HasSubstr("Test: WPAD: http://wpad/wpad.dat is not a proxy script (an HTML page): direct"));
  waypost::SetWpadResolver(nullptr);
  waypost::SetWpadClock(nullptr);
  waypost::ForgetWpadFailure();
}

TEST_F(LongRunningTest, AReportedProxyStaysLastForFiveMinutes) {
  Downloads().files[kPacUrl] =
      m_served.Write("list.pac", "function FindProxyForURL(u, h) { return 'PROXY p1:3128; PROXY p2:3128; DIRECT'; }\n");
  const auto first = [&] {
    char host[1024] = "";
    int port = 0;
    EXPECT_EQ(m_detector->GetProxyFromPAC("http://www.example.com/", host, 1023, &port, kPacUrl), 0);
    return std::string(host) + ":" + std::to_string(port);
  };
  const auto list = [&] {
    Vec<ProxyDefStruct> entries;
    EXPECT_EQ(m_detector->GetProxyFromPAC("http://www.example.com/", kPacUrl, entries), 0);
    std::string out;
    for (int i = 0; i < entries.count; ++i) {
      out += (i ? " " : "") + (entries.data[i].host.empty() ? std::string("DIRECT") : entries.data[i].host);
    }
    return out;
  };
  struct Row {
    int64_t advance_ms;
    const char* report;  // host reported failed before asking, or null
    const char* first;
    const char* list;
  } rows[] = {
      {0, nullptr, "p1:3128", "p1 p2 DIRECT"},
      {0, "p1", "p2:3128", "p2 DIRECT p1"},
      {5 * kMin - 1, nullptr, "p2:3128", "p2 DIRECT p1"},
      {1, nullptr, "p1:3128", "p1 p2 DIRECT"},
      {0, "p2", "p1:3128", "p1 DIRECT p2"},
      {1 * kMin, "p1", "DIRECT:0", "DIRECT p1 p2"},  // both failed: after DIRECT, in the answer's order
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(n++);
    m_clock->Advance(row.advance_ms);
    if (row.report != nullptr) m_detector->ReportProxyFailure(row.report, 3128);
    std::string got = first();
    if (got == ":0") got = "DIRECT:0";
    EXPECT_EQ(got, row.first);
    EXPECT_EQ(list(), row.list);
  }
  EXPECT_THAT(m_dialog.m_output,
              ::testing::HasSubstr("ReportProxyFailure: PROXY p1:3128 failed; tried after the others for 300 s"));
  EXPECT_THAT(m_dialog.m_output,
              ::testing::HasSubstr("GetProxyFromPAC: failed in the last 300 s, so tried last: PROXY p2:3128"));
}

// Lists the resolver hands out without a script (manual proxies) put a
// reported proxy last too.
TEST_F(LongRunningTest, AReportedManualProxyGoesLast) {
  waypost::ManualProxyRules rules;
  rules.http = {waypost::ProxyEntry{waypost::ProxyKind::kHttp, "p1", 3128},
                waypost::ProxyEntry{waypost::ProxyKind::kHttp, "p2", 3128}};
  const waypost::Decision decision = waypost::Decision::Manual(rules, waypost::BypassRules{}, "test");
  waypost::ProxyRequest request;
  request.url = "http://www.example.com/";
  request.host_size = 1023;
  waypost::SourceServices services = m_detector->Seam().Services();
  EXPECT_EQ(waypost::ResolveDecision("Test", decision, request, services).host, "p1");
  m_detector->ReportProxyFailure("p1", 3128);
  EXPECT_EQ(waypost::ResolveDecision("Test", decision, request, services).host, "p2");
  m_clock->Advance(5 * kMin);
  EXPECT_EQ(waypost::ResolveDecision("Test", decision, request, services).host, "p1");
}

// Network events the test sends by hand.
class FakeEvents : public waypost::NetworkEvents {
 public:
  explicit FakeEvents(bool* pending) : m_pending(pending) {}
  bool Drain() override {
    const bool was = *m_pending;
    *m_pending = false;
    return was;
  }

 private:
  bool* m_pending;
};

TEST_F(LongRunningTest, ANetworkChangeDropsWhatTheOldNetworkTaught) {
  static bool pending = false;
  pending = false;
  m_detector->SetNetworkEvents(std::make_unique<FakeEvents>(&pending));
  Downloads().files[kPacUrl] = m_served.Write("a.pac", Script("office"));
  EXPECT_EQ(Ask(), "PROXY office.corp:3128");
  m_detector->ReportProxyFailure("office.corp", 3128);
  m_detector->Seam().Services().scripts.wpad_download_failed_at = m_clock->NowMs();

  Downloads().files[kPacUrl] = m_served.Write("b.pac", Script("home"));
  m_clock->Advance(kS);
  pending = true;
  EXPECT_EQ(Ask(), "PROXY office.corp:3128");  // the change is seen, but not settled
  m_clock->Advance(1500);
  EXPECT_EQ(Ask(), "PROXY office.corp:3128");
  EXPECT_EQ(Downloads().calls.size(), 1u);
  m_clock->Advance(500);  // 2 s after the change
  EXPECT_EQ(Ask(), "PROXY home.corp:3128");
  EXPECT_EQ(Downloads().calls.size(), 2u);
  EXPECT_FALSE(m_detector->Seam().Services().scripts.wpad_download_failed_at.has_value());
  char host[1024] = "";
  int port = 0;
  Downloads().files[kPacUrl] =
      m_served.Write("c.pac", "function FindProxyForURL(u, h) { return 'PROXY office.corp:3128; DIRECT'; }\n");
  m_clock->Advance(13 * kH);  // a re-check, to load that script
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://www.example.com/", host, 1023, &port, kPacUrl), 0);
  EXPECT_STREQ(host, "office.corp");  // the failed proxy was forgotten with the old network
  EXPECT_THAT(
      m_dialog.m_output,
      ::testing::HasSubstr("NetworkChange: the network changed: dropping the kept script, WPAD's memory and the "
                           "failed proxies"));
}

}  // namespace
