// /etc/sysconfig/proxy: the reading as a table of settings -> decision, the
// reader on a file as YaST writes it, and its place among the system sources.
#include "waypost/sources/sysconfig_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "waypost/sources/system_settings.h"
#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;

// The path starts from the WAYPOST_SOURCE_DIR macro, so the tests find the fixture from whatever
// folder they run in. The stream is not checked: a file that cannot be opened gives an empty
// string, and the tests then fail on the values they compare.
std::string Fixture() {
  std::ifstream in(std::string(WAYPOST_SOURCE_DIR) + "/waypost/sources/testdata/sysconfig/proxy");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fills only the switch and three of the values; the script URL and the FTP proxy keep their
// defaults. A row that needs another field changes it on the returned copy, as `disabled` and
// `script` do.
SysconfigSettings Enabled(std::string http, std::string https = {}, std::string noProxy = {}) {
  SysconfigSettings s;
  s.proxy_enabled = "yes";
  s.http_proxy = std::move(http);
  s.https_proxy = std::move(https);
  s.no_proxy = std::move(noProxy);
  return s;
}

TEST(SysconfigSourceTest, SettingsToDecision) {
  // Starts from a usable proxy, so that "direct" in its row can come only from the switch.
  SysconfigSettings disabled = Enabled("http://p.example:3128");
  disabled.proxy_enabled = "no";
  // Keeps the HTTP proxy next to the script, so that its row shows which of the two is taken.
  SysconfigSettings script = Enabled("http://p.example:3128");
  script.autoconfig_url = "http://wpad.corp.example/proxy.pac";
  struct Row {
    const char* label;
    SysconfigSettings settings;
    const char* decision;  // DescribeDecision
  };
  // The last row exercises the exception list: commas, spaces or both separate entries, the
  // leading dot of ".corp.example" goes, "host:8080" splits into a domain and a port, and "*"
  // becomes "all". Its proxy has no scheme and still reads as PROXY p.example:3128.
  const Row rows[] = {
      {"PROXY_ENABLED=no turns every proxy off", disabled, "direct"},
      {"nothing set", SysconfigSettings{}, "direct"},
      {"enabled without a proxy", Enabled(""), "direct"},
      {"http proxy, for ws too", Enabled("http://p.example:3128"),
       "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128]"},
      {"https proxy apart; https never takes HTTP_PROXY", Enabled("", "http://s.example:3129"),
       "manual https=[PROXY s.example:3129] wss=[PROXY s.example:3129]"},
      {"the script wins", script, "script http://wpad.corp.example/proxy.pac"},
      {"NO_PROXY as curl reads it", Enabled("p.example:3128", "", "localhost, .corp.example,10.0.0.0/8 host:8080 *"),
       "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128] bypass=[domain localhost, domain corp.example, "
       "address 10.0.0.0/8, domain host port=8080, all]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Compares the whole text, so the order of the schemes and of the bypass entries is part of
    // what is tested.
    EXPECT_EQ(DescribeDecision(DecideSysconfig(row.settings)), row.decision);
  }
}

TEST(SysconfigSourceTest, ReadsTheFileAsYastWritesIt) {
  const SysconfigSettings s = ParseSysconfig(Fixture());
  EXPECT_EQ(s.proxy_enabled, "yes");
  EXPECT_EQ(s.http_proxy, "http://proxy.corp.example:3128");
  EXPECT_EQ(s.https_proxy, "http://secure.corp.example:3129") << "single quotes";
  EXPECT_EQ(s.ftp_proxy, "");
  EXPECT_EQ(s.no_proxy, "localhost, 127.0.0.1, .corp.example, 10.0.0.0/8");
  // Unquoted values, blanks around '=' and a comment behind a value: the comment must end with its
  // line, or HTTP_PROXY on the next one would be lost.
  EXPECT_EQ(ParseSysconfig("PROXY_ENABLED=yes # set by hand\nHTTP_PROXY = bare:3128\n").http_proxy, "bare:3128");
}

// The machine's file answers only where neither the desktop nor the
// environment gives settings, and is read under WAYPOST_SYSROOT.
TEST(SysconfigSourceTest, AfterTheDesktopAndTheEnvironment) {
  SourceHarness h(SourceHarness::kFakeHomeAndRoot);
  // "root/" in the tree stands for the machine's "/", which is why the diagnostics below name the
  // file as /etc/sysconfig/proxy.
  h.tree.Write("root/etc/sysconfig/proxy", Fixture());
  SystemSettingsSource system;
  EXPECT_EQ(Describe(h.Detect(system, "http://www.example.com/")), "1 PROXY proxy.corp.example:3128");
  EXPECT_TRUE(h.diagnostics.Has("using /etc/sysconfig/proxy")) << h.diagnostics.All();
  EXPECT_EQ(Describe(h.Detect(system, "http://wiki.corp.example/")), "1 DIRECT");
  EXPECT_EQ(Describe(h.Detect(system, "https://www.example.com/")), "1 PROXY secure.corp.example:3129");

  // The file is still in place and `system` is the same object: the change of answer shows that
  // the choice is made again for each detection.
  h.env.Set("http_proxy", "http://from-env.example:8080");
  EXPECT_EQ(Describe(h.Detect(system, "http://www.example.com/")), "1 PROXY from-env.example:8080")
      << "the environment comes first";

  // A second harness, with neither the file nor the variable set above. The sysconfig source then
  // reports itself absent, while the system settings still answer.
  SourceHarness none(SourceHarness::kFakeHomeAndRoot);
  SysconfigProxySource source;
  EXPECT_FALSE(source.Probe(none.services).present);
  EXPECT_EQ(Describe(none.Detect(system, "http://www.example.com/")), "1 DIRECT") << "no file: the environment";
}

}  // namespace
}  // namespace waypost
