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
  const std::string script = home.Write("proxy.pac",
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

// Credentials in a configured script or proxy URL stay out of every
// diagnostic: Chromium's policy (ProxyPacUrl, ProxyServer), Firefox's
// (AutoConfigURL) and its prefs.js, and the detector's own "pac url:" lines.
TEST_F(DesktopDetectionTest, CredentialsInConfiguredUrlsStayOutOfTheDiagnostics) {
  const std::string url = "http://alice:s3cr3tPW@127.0.0.1:9/proxy.pac";
  const struct {
    const char* label;
    const char* browser;  // the desktop file of the default browser
    const char* file;     // below the home folder, "root/..." for the machine's
    std::string text;
    const char* shown;  // what the diagnostics show instead
  } rows[] = {
      {"Chromium pac_script", "chromium.desktop", "root/etc/chromium/policies/managed/p.json",
       R"({"ProxySettings": {"ProxyMode": "pac_script", "ProxyPacUrl": ")" + url + R"("}})",
       "pac url: http://127.0.0.1:9/proxy.pac"},
      {"Chromium fixed_servers", "chromium.desktop", "root/etc/chromium/policies/managed/p.json",
       R"({"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "http://alice:s3cr3tPW@127.0.0.1:9"}})",
       "fixed_servers http://127.0.0.1:9"},
      {"Firefox policy", "firefox.desktop", "root/etc/firefox/policies/policies.json",
       R"({"policies": {"Proxy": {"Mode": "autoConfig", "Locked": true, "AutoConfigURL": ")" + url + R"("}}})",
       "pac url: http://127.0.0.1:9/proxy.pac"},
      {"Firefox prefs.js", "firefox.desktop", ".mozilla/firefox/p.default/prefs.js",
       "user_pref(\"network.proxy.type\", 2);\nuser_pref(\"network.proxy.autoconfig_url\", \"" + url + "\");\n",
       "network.proxy.autoconfig_url = \"http://127.0.0.1:9/proxy.pac\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir tree;
    env->Set("HOME", tree.path());
    env->Set("WAYPOST_SYSROOT", tree.Path("root"));
    tree.Write(".config/mimeapps.list",
               std::string("[Default Applications]\nx-scheme-handler/http=") + row.browser + "\n");
    tree.Write(".mozilla/firefox/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\nDefault=1\n");
    tree.Write(".mozilla/firefox/p.default/prefs.js", "");
    tree.Write(row.file, row.text);
    const Detection run = Detect(env, "http://www.example.com/");
    EXPECT_EQ(run.lines.find("s3cr3tPW"), std::string::npos) << run.lines;
    EXPECT_NE(run.lines.find(row.shown), std::string::npos) << run.lines;
  }
}

}  // namespace
}  // namespace waypost
