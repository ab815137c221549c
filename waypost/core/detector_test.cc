#include "waypost/core/detector.h"

#include <gtest/gtest.h>

#include <string>

#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"
#include "waypost/testing/detector_harness.h"

namespace {

// A detector as a host makes it: no dialog attached, diagnostics off.
std::unique_ptr<CWaypost> MakeDetector() {
  waypost::testing::DetectorOptions quiet;
  quiet.attach_dialog = false;
  waypost::testing::DetectorHarness h(quiet);
  return std::move(h.detector);
}

TEST(DetectorTest, SilentWithoutADialog) {
  auto detector = MakeDetector();
  testing::internal::CaptureStderr();
  detector->ProxyDebugMessage("nobody listens", 0);
  char host[64];
  int port = 0;
  detector->GetProxy("http://example.com/", host, 63, &port);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DetectorTest, NullDialogWritesLevelAndMessageToStandardError) {
  auto detector = MakeDetector();
  detector->AttachDebugDialog(nullptr);
  testing::internal::CaptureStderr();
  detector->ProxyDebugMessage("first line", 0);
  detector->ProxyDebugMessage("script says %s and %n", 1);  // message text is data, not a format
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ProxyDebugMessage(0): first line\n"
            "ProxyDebugMessage(1): script says %s and %n\n");
}

TEST(DetectorTest, AttachedDialogReceivesLinesWithLineEnds) {
  auto detector = MakeDetector();
  waypost::ProxyDebugModel dialog;
  detector->AttachDebugDialog(&dialog);
  testing::internal::CaptureStderr();
  detector->ProxyDebugMessage("one", 0);
  detector->ProxyDebugMessage("two", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(dialog.m_output, "one\r\ntwo\r\n");
}

// A script that prints in a loop: the pane keeps its newest lines within its
// bound, drops whole lines from the front, and cuts a line that alone would
// fill it.
TEST(DetectorTest, DialogOutputStaysBounded) {
  auto detector = MakeDetector();
  waypost::ProxyDebugModel dialog;
  detector->AttachDebugDialog(&dialog);
  const size_t max = waypost::ProxyDebugModel::kMaxOutputBytes;
  const std::string line(1000, 'a');
  for (size_t i = 0; i < 3 * max / line.size(); ++i) {
    detector->ProxyDebugMessage((line + std::to_string(i)).c_str(), 0);
    ASSERT_LE(dialog.m_output.size(), max);
  }
  const std::string last = line + std::to_string(3 * max / line.size() - 1) + "\r\n";
  EXPECT_EQ(dialog.m_output.compare(dialog.m_output.size() - last.size(), last.size(), last), 0);
  EXPECT_EQ(dialog.m_output.rfind("(earlier output dropped)\r\n" + line, 0), 0u) << dialog.m_output.substr(0, 80);

  dialog.m_output.clear();
  detector->ProxyDebugMessage(std::string(max, 'b').c_str(), 0);
  EXPECT_EQ(dialog.m_output, std::string(max / 4, 'b') + "... (" + std::to_string(max) + " bytes, cut)\r\n");
}

TEST(DetectorTest, SetValuesFillsTheDialogFields) {
  struct Case {
    const char* label;
    const char* server;
    int port;
    const char* proxy;
    int proxyPort;
    const char* testUrl;
    const char* proxyServer;
    const char* proxyPortText;
  } cases[] = {
      {"port 80 is http", "conf.example.com", 80, "proxy.corp", 8080, "http://conf.example.com", "proxy.corp",
       "8080"},
      {"port 443 is https", "conf.example.com", 443, "proxy.corp", 8080, "https://conf.example.com", "proxy.corp",
       "8080"},
      {"other ports are spelled out", "conf.example.com", 8000, "proxy.corp", 3128,
       "http://conf.example.com:8000", "proxy.corp", "3128"},
      {"proxy port 0 leaves the port empty", "conf.example.com", 80, "proxy.corp", 0, "http://conf.example.com",
       "proxy.corp", ""},
      {"null server keeps the URL", nullptr, 80, "p", 1, "unchanged", "p", "1"},
      {"empty server keeps the URL", "", 80, nullptr, 1, "unchanged", "", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto detector = MakeDetector();
    waypost::ProxyDebugModel dialog;
    dialog.m_testUrl = "unchanged";
    detector->AttachDebugDialog(&dialog);
    EXPECT_TRUE(detector->SetValues(c.server, c.port, c.proxy, c.proxyPort));
    EXPECT_EQ(dialog.m_testUrl, c.testUrl);
    EXPECT_EQ(dialog.m_proxyServer, c.proxyServer);
    EXPECT_EQ(dialog.m_proxyPort, c.proxyPortText);
  }
}

TEST(DetectorTest, SetValuesAfterTheDialogIsDetachedLeavesItAlone) {
  auto detector = MakeDetector();
  EXPECT_TRUE(detector->SetValues("server", 80, "proxy", 8080));  // no dialog yet: nothing to fill
  waypost::ProxyDebugModel dialog;
  detector->AttachDebugDialog(&dialog);
  EXPECT_TRUE(detector->SetValues("first.example", 80, "proxy.example", 8080));
  detector->AttachDebugDialog(nullptr);
  EXPECT_TRUE(detector->SetValues("second.example", 443, "other.example", 3128));
  EXPECT_EQ(dialog.m_testUrl, "http://first.example");
  EXPECT_EQ(dialog.m_proxyServer, "proxy.example");
  EXPECT_EQ(dialog.m_proxyPort, "8080");
}

TEST(DetectorTest, StopwatchSecondsTo) {
  Stopwatch early;
  early.seconds = 10;
  early.milliseconds = 900;
  Stopwatch later;
  later.seconds = 12;
  later.milliseconds = 150;
  EXPECT_DOUBLE_EQ(early.SecondsTo(later), 1.25);

  // Started two seconds and 500 ms ago: Elapsed counts from then to now.
  Stopwatch started;
  started.Start();
  started.seconds -= 3;
  started.milliseconds += 500;
  const double elapsed = started.Elapsed();
  EXPECT_GE(elapsed, 2.5);
  EXPECT_LT(elapsed, 2.5 + 60.0);
}

}  // namespace
