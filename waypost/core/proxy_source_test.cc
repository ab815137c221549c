#include "waypost/core/proxy_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace waypost {
namespace {

class RecordingDiagnostics : public Diagnostics {
 public:
  bool Enabled() const override { return m_enabled; }
  void Line(const char* message, int level) override {
    m_lines.push_back(message);
    m_levels.push_back(level);
  }
  bool m_enabled = true;
  std::vector<std::string> m_lines;
  std::vector<int> m_levels;
};

TEST(DiagnosticsTest, ReportFormatsWholeLinesOnlyWhenSomeoneListens) {
  RecordingDiagnostics diagnostics;
  const std::string longHost(700, 'h');
  diagnostics.Report("pac url: %s", "http://wpad/wpad.dat");
  diagnostics.Report("host=%s, port=%d", longHost.c_str(), 8080);
  // Outside text with conversions in it stays text.
  diagnostics.Report("%s", "50%s off %n");
  ASSERT_EQ(diagnostics.m_lines.size(), 3u);
  EXPECT_EQ(diagnostics.m_lines[0], "pac url: http://wpad/wpad.dat");
  EXPECT_EQ(diagnostics.m_lines[1], "host=" + longHost + ", port=8080");
  EXPECT_EQ(diagnostics.m_lines[2], "50%s off %n");
  EXPECT_EQ(diagnostics.m_levels, (std::vector<int>{0, 0, 0}));

  diagnostics.m_enabled = false;
  diagnostics.Report("silent %d", 1);
  EXPECT_EQ(diagnostics.m_lines.size(), 3u);
}

TEST(ProxyAnswerTest, MakersFillTheHostAnswerAndTheList) {
  const ProxyAnswer direct = ProxyAnswer::Direct();
  EXPECT_EQ(direct.result, kAnswered);
  EXPECT_EQ(direct.host, "");
  EXPECT_EQ(direct.port, 0);
  EXPECT_EQ(direct.entries, (ProxyEntryList{ProxyEntry{}}));

  const ProxyAnswer proxy = ProxyAnswer::Proxy(ProxyKind::kHttp, "proxy.corp.example", 8080);
  EXPECT_EQ(proxy.result, kAnswered);
  EXPECT_EQ(proxy.host, "proxy.corp.example");
  EXPECT_EQ(proxy.port, 8080);
  EXPECT_EQ(proxy.entries, (ProxyEntryList{{ProxyKind::kHttp, "proxy.corp.example", 8080}}));

  EXPECT_EQ(ProxyAnswer::Undetermined().result, kUndetermined);
  EXPECT_TRUE(ProxyAnswer::Undetermined().entries.empty());
  EXPECT_EQ(ProxyAnswer::Failure(kDownloadFailed).result, -2);
}

}  // namespace
}  // namespace waypost
