// GetProxyFromPAC: result codes, the busy flag and the kept download.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fake_download.h"
#include "testing/scratch_dir.h"
#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using waypost::fakes::Downloads;
using waypost::fakes::FakeDownload;
using waypost::fakes::OutputLines;
using waypost::fakes::ReadWholeFile;
using waypost::fakes::ScratchDir;

class GetProxyFromPACTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Downloads() = {};
    m_env->Set("TMPDIR", m_tmp.path());
    m_env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
    Make(FakeDownload);
  }

  void Make(DownloadFn fn) {
    m_detector.reset();
    m_dialog.m_output.clear();
    m_detector = std::make_unique<CWaypost>(fn, nullptr, nullptr, m_env);
    m_detector->AttachDebugDialog(&m_dialog);
  }

  // Serves `script` at `url` through the fake download callback.
  void Serve(const std::string& url, const std::string& script) {
    Downloads().files[url] = m_served.Write("script" + std::to_string(Downloads().files.size()) + ".pac", script);
  }

  std::vector<std::string> Messages() const { return OutputLines(m_dialog.m_output); }

  int Answer(const char* url, const char* pacUrl, std::string* answer = nullptr) {
    char buffer[1024] = "";
    int size = sizeof buffer;
    const int result = m_detector->GetProxyFromPAC(url, pacUrl, buffer, &size);
    if (answer != nullptr) *answer = buffer;
    return result;
  }

  ScratchDir m_tmp;
  ScratchDir m_served;
  std::shared_ptr<waypost::MapEnvironment> m_env = std::make_shared<waypost::MapEnvironment>();
  waypost::ProxyDebugModel m_dialog;
  std::unique_ptr<CWaypost> m_detector;
};

TEST_F(GetProxyFromPACTest, FailedFetchGivesMinusTwoWithTheDetail) {
  struct Case {
    const char* label;
    DownloadFn fn;
    const char* pac_url;
    const char* message;
  } const kCases[] = {
      {"callback fails", FakeDownload, "http://intranet/missing.pac", "Unable to download pac file, 404 Not Found"},
      {"no callback", nullptr, "http://intranet/proxy.pac", "Unable to download pac file, "},
      {"unknown scheme", FakeDownload, "ftp://intranet/proxy.pac", "Unable to download pac file, "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Make(c.fn);
    EXPECT_EQ(Answer("http://www.example.com/", c.pac_url), -2);
    EXPECT_THAT(Messages(), ElementsAre(c.message));
    EXPECT_EQ(m_detector->pac_busy, 0);
  }
}

TEST_F(GetProxyFromPACTest, UnsetInstallFolderGivesMinusOneThenNoContext) {
  m_env->Unset("QUORIN_INSTALL");
  Make(FakeDownload);
  Serve("http://intranet/proxy.pac", "function FindProxyForURL(u, h) { return 'DIRECT'; }\n");

  EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/proxy.pac"), -1);
  EXPECT_THAT(Messages(), IsEmpty());
  // The download is kept, but no script was started for it.
  EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/proxy.pac"), -99);
  EXPECT_EQ(Downloads().calls.size(), 1u);
  EXPECT_EQ(m_detector->pac_busy, 0);

  // A file:// script is fetched afresh each time and fails the same way.
  const std::string local = m_served.Write("local.pac", "function FindProxyForURL(u, h) { return 'DIRECT'; }\n");
  const std::string file_url = "file://" + local;
  EXPECT_EQ(Answer("http://www.example.com/", file_url.c_str()), -1);
  EXPECT_EQ(Answer("http://www.example.com/", file_url.c_str()), -1);
}

TEST_F(GetProxyFromPACTest, LocalScriptReplacingTheContextForgetsTheKeptDownload) {
  m_env->Unset("QUORIN_INSTALL");  // no engine needed to see the bookkeeping
  Make(FakeDownload);
  Serve("http://intranet/a.pac", "function FindProxyForURL(u, h) { return 'PROXY a:1'; }\n");
  const std::string local = m_served.Write("b.pac", "function FindProxyForURL(u, h) { return 'PROXY b:2'; }\n");

  EXPECT_EQ(Answer("http://x/", "http://intranet/a.pac"), -1);
  const std::string copy = m_detector->pac_copy_path;
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(Answer("http://x/", ("file://" + local).c_str()), -1);
  // The context now belongs to b.pac, so a.pac must not count as kept.
  EXPECT_EQ(m_detector->pac_url, "");
  EXPECT_EQ(m_detector->pac_copy_path, "");
  EXPECT_EQ(ReadWholeFile(copy), "<missing>");
  EXPECT_EQ(Answer("http://x/", "http://intranet/a.pac"), -1);
  EXPECT_EQ(Downloads().calls.size(), 2u) << "a.pac is fetched again";
}

TEST_F(GetProxyFromPACTest, NestedCallsWhileBusyFailAtOnce) {
  Serve("http://intranet/proxy.pac", "function FindProxyForURL(u, h) { return 'PROXY p:1'; }\n");
  struct Nested {
    int answer = 0;
    int answer_size = 0;
    int list = 0;
    int list_count = -1;
    int host_port = 0;
    std::string host;
    int port = 0;
  } nested;
  Downloads().during_call = [&](const char*) {
    char buffer[64] = "untouched";
    nested.answer_size = 64;
    nested.answer = m_detector->GetProxyFromPAC("http://a/", "http://intranet/proxy.pac", buffer,
                                                &nested.answer_size);
    Vec<ProxyDefStruct> list;
    nested.list = m_detector->GetProxyFromPAC("http://a/", "http://intranet/proxy.pac", list);
    nested.list_count = list.count;
    char host[32] = "untouched";
    nested.port = 1234;
    nested.host_port = m_detector->GetProxyFromPAC("http://a/", host, 31, &nested.port, "http://intranet/proxy.pac");
    nested.host = host;
  };

  char host[32] = "";
  int port = 0;
  m_detector->GetProxyFromPAC("http://www.example.com/", host, 31, &port, "http://intranet/proxy.pac");
  EXPECT_EQ(nested.answer, -99);
  EXPECT_EQ(nested.answer_size, 64) << "nothing is touched";
  EXPECT_EQ(nested.list, -99);
  EXPECT_EQ(nested.list_count, 0);
  EXPECT_EQ(nested.host_port, -99);
  EXPECT_EQ(nested.host, "untouched");
  EXPECT_EQ(nested.port, 1234);
  EXPECT_EQ(Downloads().calls.size(), 1u) << "the nested calls fetch nothing";
  EXPECT_EQ(m_detector->pac_busy, 0);
}

TEST_F(GetProxyFromPACTest, MissingArgumentsFail) {
  char host[32] = "untouched";
  int port = 7;
  char buffer[32];
  int size = sizeof buffer;
  Vec<ProxyDefStruct> list;
  EXPECT_EQ(m_detector->GetProxyFromPAC(nullptr, "http://intranet/p.pac", buffer, &size), -99);
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://a/", nullptr, buffer, &size), -99);
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://a/", nullptr, list), -99);
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://a/", nullptr, 31, &port, "http://intranet/p.pac"), -99);
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://a/", host, 31, nullptr, "http://intranet/p.pac"), -99);
  EXPECT_STREQ(host, "untouched");
  EXPECT_EQ(port, 7);
  EXPECT_THAT(Downloads().calls, IsEmpty());
  EXPECT_EQ(m_detector->pac_busy, 0);
}

TEST_F(GetProxyFromPACTest, UnreadableLocalScriptIsNamed) {
  const std::string missing = m_served.path() + "/no-such.pac";
  EXPECT_EQ(Answer("http://www.example.com/", ("file://" + missing).c_str()), -99);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back(), "Unable to locate local copy of pac file  " + missing);
  EXPECT_EQ(m_detector->pac_context, nullptr);
  EXPECT_EQ(m_detector->pac_busy, 0);
}

}  // namespace
