// GetProxy and GetProxyList end to end on a machine without a Windows
// registry: the desktop's default browser and the system settings decide.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/testing/detector_harness.h"
#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::TempDir;

struct Detection {
  int result = 0;
  std::string answer;  // "host:port" from GetProxy
  std::string list;    // GetProxyList in PAC words, ';'-separated
  std::string lines;   // diagnostics
};

Detection Detect(const std::shared_ptr<MapEnvironment>& env, const char* url, int browser = 0) {
  testing::DetectorOptions options;
  options.registry = testing::DetectorOptions::kNoRegistry;
  options.environment = env;
  testing::DetectorHarness h(options);
  CWaypost& detector = *h.detector;
  detector.SetBrowser(browser);
  Detection run;
  char host[256];
  int port = 0;
  run.result = detector.GetProxy(url, host, 255, &port);
  run.answer = std::string(host) + ":" + std::to_string(port);
  Vec<ProxyEntry> list;
  const int listResult = detector.GetProxyList(url, list);
  EXPECT_EQ(listResult, run.result) << url;
  for (int i = 0; i < list.count; ++i) run.list += (i == 0 ? "" : ";") + FormatProxyEntry(list.data[i]);
  run.lines = h.dialog.m_output;
  return run;
}

class DesktopDetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_shared<MapEnvironment>();
    env->Set("HOME", home.path());
    env->Set("WAYPOST_SYSROOT", home.Path("root"));
    env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
  }
  TempDir home;
  std::shared_ptr<MapEnvironment> env;
};

TEST_F(DesktopDetectionTest, WithoutARegistryTheEnvironmentAnswers) {
  env->Set("http_proxy", "http://proxy.corp.example:3128");
  env->Set("no_proxy", ".corp.example");
  Detection run = Detect(env, "http://www.example.com/");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.answer, "proxy.corp.example:3128");
  EXPECT_EQ(run.list, "PROXY proxy.corp.example:3128");
  EXPECT_NE(run.lines.find("Default browser = system settings"), std::string::npos) << run.lines;
  EXPECT_EQ(Detect(env, "http://wiki.corp.example/").list, "DIRECT");

  // SOCKS alone: undetermined, never direct; the list still names it.
  env->Unset("http_proxy");
  env->Set("all_proxy", "socks5h://socks.corp.example:1080");
  run = Detect(env, "http://www.example.com/");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.answer, ":0");
  EXPECT_EQ(run.list, "SOCKS5 socks.corp.example:1080");
}

TEST_F(DesktopDetectionTest, TheDesktopsDefaultBrowserIsNamed) {
  home.Write(".config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=firefox-esr.desktop\n");
  // Firefox takes http:// proxies only.
  env->Set("http_proxy", "http://proxy.corp.example:3128");
  const Detection run = Detect(env, "http://www.example.com/");
  EXPECT_EQ(run.answer, "proxy.corp.example:3128");
  EXPECT_NE(run.lines.find("Default browser = Firefox"), std::string::npos) << run.lines;
  // No profile yet: Firefox's defaults, which hand over to the system settings.
  EXPECT_NE(run.lines.find("DetectFirefoxSettings: no Firefox profile"), std::string::npos) << run.lines;
}

TEST_F(DesktopDetectionTest, AConfiguredRegistryKeepsTheRegistrysBrowser) {
  env->Set("http_proxy", "proxy.corp.example:3128");
  home.Write(".config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n");
  // An empty registry file: Internet Explorer with no settings, direct.
  env->Set("WAYPOST_REGISTRY", home.Write("empty.reg", "REGEDIT4\n"));
  Detection run = Detect(env, "http://www.example.com/");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.answer, ":0");
  EXPECT_NE(run.lines.find("Default browser = Internet Explorer"), std::string::npos) << run.lines;
  // So does a Wine prefix.
  env->Unset("WAYPOST_REGISTRY");
  home.Write(".wine/user.reg", "WINE REGISTRY Version 2\n");
  run = Detect(env, "http://www.example.com/");
  EXPECT_NE(run.lines.find("Default browser = Internet Explorer"), std::string::npos) << run.lines;
  // The dialog's override still reaches the system settings.
  run = Detect(env, "http://www.example.com/", 6);
  EXPECT_EQ(run.answer, "proxy.corp.example:3128");
}

TEST_F(DesktopDetectionTest, AScriptsWholeAnswerIsListed) {
  const std::string script = home.Write(
      "proxy.pac",
      "function FindProxyForURL(url, host) {\n"
      "  return \"PROXY p1.corp.example:3128; SOCKS5 s.corp.example:1080; DIRECT\";\n"
      "}\n");
  home.Write(".config/kioslaverc", "[Proxy Settings]\nProxyType=2\nProxy Config Script=" + script + "\n");
  env->Set("XDG_CURRENT_DESKTOP", "KDE");
  const Detection run = Detect(env, "http://www.example.com/");
  EXPECT_EQ(run.result, 1) << run.lines;
  EXPECT_EQ(run.answer, "p1.corp.example:3128");
  EXPECT_EQ(run.list, "PROXY p1.corp.example:3128;SOCKS5 s.corp.example:1080;DIRECT");
}

}  // namespace
}  // namespace waypost
