// Chromium's proxy policy: its files and levels, the deprecated top-level
// policies, ProxyServer's grammar and what a policy says for a URL.
#include "waypost/sources/chrome_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/sources/bypass_rules.h"
#include "waypost/testing/decision_outcome.h"
#include "waypost/testing/small_stack.h"
#include "waypost/testing/source_harness.h"

namespace waypost::sources {
namespace {

using testing::RecordingDiagnostics;
using testing::TempDir;

TEST(ChromePolicyTest, ParsesProxyServerAsChromeDoes) {
  const ProxyEntry direct{};
  struct Row {
    const char* server;
    const char* url;
    ProxyEntryList expected;
  };
  const Row rows[] = {
      {"proxy.corp.example:8080", "http://x.example/", {{ProxyKind::kHttp, "proxy.corp.example", 8080}}},
      {"proxy.corp.example:8080", "ftp://x.example/", {{ProxyKind::kHttp, "proxy.corp.example", 8080}}},
      // Default ports by the proxy's scheme.
      {"proxy.corp.example", "http://x.example/", {{ProxyKind::kHttp, "proxy.corp.example", 80}}},
      {"https://secure.example", "http://x.example/", {{ProxyKind::kHttps, "secure.example", 443}}},
      {"socks5://s.example", "http://x.example/", {{ProxyKind::kSocks5, "s.example", 1080}}},
      {"socks://s.example:9050", "http://x.example/", {{ProxyKind::kSocks5, "s.example", 9050}}},
      {"socks4://s.example", "http://x.example/", {{ProxyKind::kSocks4, "s.example", 1080}}},
      // Per scheme.
      {"http=p1.example:80;https=p2.example:443", "http://x.example/", {{ProxyKind::kHttp, "p1.example", 80}}},
      {"http=p1.example:80;https=p2.example:443", "https://x.example/", {{ProxyKind::kHttp, "p2.example", 443}}},
      {"http=p1.example:80;https=p2.example:443", "ftp://x.example/", {direct}},
      {" http = p1.example:80 ; https=https://p2.example ",
       "https://x.example/",
       {{ProxyKind::kHttps, "p2.example", 443}}},
      // socks= is SOCKS4 and serves the schemes without their own entry.
      {"http=p1.example:80;socks=s.example", "https://x.example/", {{ProxyKind::kSocks4, "s.example", 1080}}},
      {"http=p1.example:80;socks=socks5://s.example", "ftp://x.example/", {{ProxyKind::kSocks5, "s.example", 1080}}},
      // WebSockets: socks, then https's, then http's.
      {"http=p1.example:80;https=p2.example:443", "ws://x.example/", {{ProxyKind::kHttp, "p2.example", 443}}},
      {"http=p1.example:80", "wss://x.example/", {{ProxyKind::kHttp, "p1.example", 80}}},
      // Lists with fallbacks, IPv6, and unreadable elements dropped.
      {"p1.example:3128,direct://", "http://x.example/", {{ProxyKind::kHttp, "p1.example", 3128}, direct}},
      {"[2001:db8::1]:3128", "http://x.example/", {{ProxyKind::kHttp, "2001:db8::1", 3128}}},
      {"p1.example:99999,quic://q.example,p2.example:81", "http://x.example/", {{ProxyKind::kHttp, "p2.example", 81}}},
      // A list without a scheme after per-scheme entries is ignored; before
      // them it serves everything and the rest is ignored.
      {"http=p1.example:80;p9.example:9", "https://x.example/", {direct}},
      {"p9.example:9;http=p1.example:80", "http://x.example/", {{ProxyKind::kHttp, "p9.example", 9}}},
      // Unknown schemes are ignored; nothing usable means direct.
      {"gopher=g.example:70", "gopher://x.example/", {direct}},
      {"", "http://x.example/", {direct}},
      // Hosts as Chrome canonicalizes them (proxy_string_util_unittest
      // "http://f\u00fcpy:85"); a host no URL holds is dropped.
      {"http://f\xC3\xBCpy:85", "http://x.example/", {{ProxyKind::kHttp, "xn--fpy-hoa", 85}}},
      {"%%:80,p2.example:81", "http://x.example/", {{ProxyKind::kHttp, "p2.example", 81}}},
      {"a\xE2\x80\x8C"
       "b.example:80",
       "http://x.example/",
       {direct}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("'") + row.server + "' " + row.url);
    const std::optional<UrlTarget> target = waypost::SplitUrl(row.url);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(ChromeManualRules(ParseChromeProxyServer(row.server)).ForScheme(target->scheme), row.expected);
  }
}

ChromePolicyFile Managed(const char* name, const char* text) {
  return ChromePolicyFile{std::string("/etc/opt/chrome/policies/managed/") + name, "managed", text};
}
ChromePolicyFile Recommended(const char* name, const char* text) {
  return ChromePolicyFile{std::string("/etc/opt/chrome/policies/recommended/") + name, "recommended", text};
}

TEST(ChromePolicyTest, ResolvesLevelsFilesAndDeprecatedPolicies) {
  using Mode = ChromeProxyPolicy::Mode;
  struct Row {
    const char* label;
    std::vector<ChromePolicyFile> files;
    Mode mode;
    const char* value;  // pac_url or server, as the mode uses
    const char* why;
  };
  const Row rows[] = {
      {"no files", {}, Mode::kNotSet, "", "no proxy policy"},
      {"ProxySettings fixed_servers",
       {Managed("proxy.json", R"({"ProxySettings": {"ProxyMode": "fixed_servers",
           "ProxyServer": "proxy.corp.example:3128", "ProxyBypassList": "*.corp.example"}})")},
       Mode::kFixedServers,
       "proxy.corp.example:3128",
       "ProxySettings from"},
      {"ProxySettings pac_script",
       {Managed("proxy.json", R"({"ProxySettings": {"ProxyMode": "pac_script",
           "ProxyPacUrl": "https://wpad.corp.example/proxy.pac"}})")},
       Mode::kPacScript,
       "https://wpad.corp.example/proxy.pac",
       "ProxySettings from"},
      {"auto_detect",
       {Managed("a.json", R"({"ProxySettings": {"ProxyMode": "auto_detect"}})")},
       Mode::kAutoDetect,
       "",
       ""},
      {"a later file replaces an earlier one",
       {Managed("10-base.json", R"({"ProxySettings": {"ProxyMode": "direct"}})"),
        Managed("20-site.json", R"({"ProxySettings": {"ProxyMode": "system"}})")},
       Mode::kSystem,
       "",
       "20-site.json"},
      {"managed beats recommended",
       {Managed("m.json", R"({"ProxySettings": {"ProxyMode": "direct"}})"),
        Recommended("r.json", R"({"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "r.example:1"}})")},
       Mode::kDirect,
       "",
       "(managed)"},
      {"recommended alone applies",
       {Recommended("r.json", R"({"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "r.example:1"}})")},
       Mode::kFixedServers,
       "r.example:1",
       "(recommended)"},
      {"deprecated top-level keys",
       {Managed("old.json", R"({"ProxyMode": "fixed_servers", "ProxyServer": "old.example:8080"})")},
       Mode::kFixedServers,
       "old.example:8080",
       "top-level proxy policies"},
      {"ProxyMode beats ProxyServerMode",
       {Managed("old.json", R"({"ProxyMode": "direct", "ProxyServerMode": 3})")},
       Mode::kDirect,
       "",
       "ProxyServerMode is ignored"},
      {"ProxyServerMode 2 with a server",
       {Managed("old.json", R"({"ProxyServerMode": 2, "ProxyServer": "old.example:8080"})")},
       Mode::kFixedServers,
       "old.example:8080",
       ""},
      {"ProxyServerMode 2 with a script",
       {Managed("old.json", R"({"ProxyServerMode": 2, "ProxyPacUrl": "http://w.example/p.pac"})")},
       Mode::kPacScript,
       "http://w.example/p.pac",
       ""},
      {"ProxyServerMode 3", {Managed("old.json", R"({"ProxyServerMode": 3})")}, Mode::kSystem, "", ""},
      {"ProxySettings beats top-level keys of the same level",
       {Managed("a.json", R"({"ProxyMode": "direct"})"),
        Managed("b.json", R"({"ProxySettings": {"ProxyMode": "auto_detect"}})")},
       Mode::kAutoDetect,
       "",
       "replaces the top-level"},
      {"managed top-level keys beat recommended ProxySettings",
       {Managed("a.json", R"({"ProxyMode": "direct"})"),
        Recommended("b.json", R"({"ProxySettings": {"ProxyMode": "auto_detect"}})")},
       Mode::kDirect,
       "",
       "top-level proxy policies from"},
      // Refused policies: the system settings decide.
      {"pac_script without a URL",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "pac_script"}})")},
       Mode::kNotSet,
       "",
       "pac_script without ProxyPacUrl"},
      {"fixed_servers without a server",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "fixed_servers"}})")},
       Mode::kNotSet,
       "",
       "fixed_servers without ProxyServer"},
      {"an unknown mode",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "fast"}})")},
       Mode::kNotSet,
       "",
       "is not a mode"},
      {"a server without a mode",
       {Managed("p.json", R"({"ProxyServer": "p.example:1"})")},
       Mode::kNotSet,
       "",
       "without ProxyMode are ignored"},
      {"ProxySettings not a dictionary",
       {Managed("p.json", R"({"ProxySettings": "direct"})")},
       Mode::kNotSet,
       "",
       "is not a dictionary"},
      // Malformed files are skipped, the others still count.
      // Keys a mode does not take: Chrome refuses the whole policy.
      {"direct with a server",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "direct", "ProxyServer": "p.example:1"}})")},
       Mode::kNotSet,
       "",
       "ProxyMode direct does not take ProxyServer"},
      {"pac_script with a bypass list",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "pac_script", "ProxyPacUrl": "http://w.example/p.pac",
           "ProxyBypassList": "*.corp.example"}})")},
       Mode::kNotSet,
       "",
       "ProxyMode pac_script does not take ProxyBypassList"},
      {"fixed_servers with a script",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "p.example:1",
           "ProxyPacUrl": "http://w.example/p.pac"}})")},
       Mode::kNotSet,
       "",
       "ProxyMode fixed_servers does not take ProxyPacUrl"},
      {"system with a server, top-level",
       {Managed("old.json", R"({"ProxyMode": "system", "ProxyServer": "p.example:1"})")},
       Mode::kNotSet,
       "",
       "ProxyMode system does not take ProxyServer"},
      {"fixed_servers with ProxyPacMandatory",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "p.example:1",
           "ProxyPacMandatory": true}})")},
       Mode::kNotSet,
       "",
       "ProxyMode fixed_servers does not take ProxyPacMandatory"},
      {"pac_script with ProxyPacMandatory",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "pac_script", "ProxyPacUrl": "http://w.example/p.pac",
           "ProxyPacMandatory": false}})")},
       Mode::kPacScript,
       "http://w.example/p.pac",
       ""},
      {"ProxyServerMode 0 with a bypass list",
       {Managed("old.json", R"({"ProxyServerMode": 0, "ProxyBypassList": "*.corp.example"})")},
       Mode::kNotSet,
       "",
       "ProxyMode direct does not take ProxyBypassList"},
      {"ProxyServerMode 2 with neither",
       {Managed("old.json", R"({"ProxyServerMode": 2})")},
       Mode::kNotSet,
       "",
       "with neither ProxyServer and ProxyPacUrl"},
      // Present is what counts: an empty server is a server (of no proxy).
      {"fixed_servers with an empty server",
       {Managed("p.json", R"({"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": ""}})")},
       Mode::kFixedServers,
       "",
       ""},
      {"a trailing comma is allowed, as Chrome's reader allows it",
       {Managed("t.json",
                "{\"ProxySettings\": {\"ProxyMode\": \"fixed_servers\",\n"
                "  \"ProxyServer\": \"a,}b.example:1\", /* , } */ },\n}\n")},
       Mode::kFixedServers,
       "a,}b.example:1",
       ""},
      {"a malformed file is skipped",
       {Managed("00-broken.json", R"({"ProxySettings": {"ProxyMode": "direct"})"),
        Managed("10-good.json", R"({"ProxySettings": {"ProxyMode": "auto_detect"}})")},
       Mode::kAutoDetect,
       "",
       "00-broken.json is not a JSON object, skipped"},
      {"a file that is a list is skipped",
       {Managed("list.json", R"(["ProxyMode", "direct"])")},
       Mode::kNotSet,
       "",
       "list.json is not a JSON object"},
      {"comments are allowed",
       {Managed("c.json", "// set by IT\n{ /* proxy */ \"ProxySettings\": {\"ProxyMode\": \"direct\"}}")},
       Mode::kDirect,
       "",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RecordingDiagnostics diagnostics;
    const ChromeProxyPolicy policy = ResolveChromeProxyPolicy(row.files, diagnostics);
    EXPECT_EQ(policy.mode, row.mode) << diagnostics.All();
    if (policy.mode == Mode::kPacScript) {
      EXPECT_EQ(policy.pac_url, row.value);
    }
    if (policy.mode == Mode::kFixedServers) {
      EXPECT_EQ(policy.server, row.value);
    }
    EXPECT_TRUE(diagnostics.Has(row.why)) << diagnostics.All();
  }
}

// Nesting as Chrome bounds it: a file nested deeper than 200 levels is
// skipped with a line naming it, whatever its depth, on a thread with a
// host's small stack; the other files still count.
TEST(ChromePolicyTest, SkipsFilesNestedDeeperThanChromeReads) {
  using Mode = ChromeProxyPolicy::Mode;
  // The proxy policy beside arrays that bring the whole file to `levels`.
  auto nested = [](int levels) {
    return R"({"ProxySettings": {"ProxyMode": "direct"}, "Other": )" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  const struct {
    int levels;
    Mode mode;
    const char* why;
  } rows[] = {
      {200, Mode::kDirect, "ProxySettings from deep.json"},
      {201, Mode::kAutoDetect, "deep.json nests deeper than 200 levels, skipped"},
      {20000, Mode::kAutoDetect, "deep.json nests deeper than 200 levels, skipped"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.levels);
    const std::vector<ChromePolicyFile> files = {
        {"recommended.json", "recommended", R"({"ProxySettings": {"ProxyMode": "auto_detect"}})"},
        {"deep.json", "managed", nested(row.levels)}};
    RecordingDiagnostics diagnostics;
    ChromeProxyPolicy policy;
    testing::RunOnStack(512 << 10, [&] { policy = ResolveChromeProxyPolicy(files, diagnostics); });
    EXPECT_EQ(policy.mode, row.mode) << diagnostics.All();
    EXPECT_TRUE(diagnostics.Has(row.why)) << diagnostics.All();
  }
}

TEST(ChromePolicyTest, ReadsTheFoldersOfEachBrowser) {
  TempDir tree;
  tree.Write("root/etc/chromium/policies/managed/proxy.json",
             R"({"ProxySettings": {"ProxyMode": "fixed_servers", "ProxyServer": "chromium-proxy.example:3128"}})");
  tree.Write("root/etc/opt/chrome/policies/recommended/proxy.json",
             R"({"ProxySettings": {"ProxyMode": "pac_script", "ProxyPacUrl": "http://wpad.example/chrome.pac"}})");
  // Not a policy file: another extension.
  tree.Write("root/etc/opt/chrome/policies/managed/proxy.json.bak", R"({"ProxySettings": {"ProxyMode": "direct"}})");
  MapEnvironment env;
  env.Set("WAYPOST_SYSROOT", tree.Path("root"));
  using Mode = ChromeProxyPolicy::Mode;
  struct Row {
    ChromeFlavor flavor;
    Mode mode;
  };
  for (const Row& row :
       {Row{ChromeFlavor::kChromium, Mode::kFixedServers}, Row{ChromeFlavor::kChrome, Mode::kPacScript},
        Row{ChromeFlavor::kEither, Mode::kFixedServers}}) {
    SCOPED_TRACE(static_cast<int>(row.flavor));
    RecordingDiagnostics diagnostics;
    EXPECT_EQ(ReadChromeProxyPolicy(row.flavor, env, LocalFileSystem(), diagnostics).mode, row.mode)
        << diagnostics.All();
    EXPECT_FALSE(diagnostics.Has(".bak"));
  }
}

// Chromium reads every file of its policy folders whoever owns it and
// whoever may write it (docs/policy-files.md): a file that others may write,
// owned by nobody, is obeyed as the browser obeys it.
TEST(ChromePolicyTest, AFileOthersMayWriteIsObeyedAsChromiumObeysIt) {
  TempDir tree;
  const std::string file =
      tree.Write("root/etc/chromium/policies/managed/proxy.json", R"({"ProxySettings": {"ProxyMode": "auto_detect"}})");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  }
  MapEnvironment env;
  env.Set("WAYPOST_SYSROOT", tree.Path("root"));
  RecordingDiagnostics diagnostics;
  EXPECT_EQ(ReadChromeProxyPolicy(ChromeFlavor::kChromium, env, LocalFileSystem(), diagnostics).mode,
            ChromeProxyPolicy::Mode::kAutoDetect)
      << diagnostics.All();
}

TEST(ChromePolicyTest, EachModeDecides) {
  using Mode = ChromeProxyPolicy::Mode;
  using Kind = waypost::testing::Goes;
  auto policy = [](Mode mode, const char* server = "", const char* bypass = "") {
    ChromeProxyPolicy p;
    p.mode = mode;
    p.server = server;
    p.bypass = bypass;
    p.pac_url = mode == Mode::kPacScript ? "http://wpad.example/p.pac" : "";
    p.origin = "test";
    return p;
  };
  const ProxyEntryList direct = {ProxyEntry{}};
  const ProxyEntryList corp = {{ProxyKind::kHttp, "proxy.corp.example", 3128}};
  struct Row {
    const char* label;
    ChromeProxyPolicy policy;
    const char* url;
    Kind kind;
    ProxyEntryList entries;
  };
  const Row rows[] = {
      {"no policy", policy(Mode::kNotSet), "http://x.example/", Kind::kSystem, {}},
      {"system", policy(Mode::kSystem), "http://x.example/", Kind::kSystem, {}},
      {"direct", policy(Mode::kDirect), "http://x.example/", Kind::kEntries, direct},
      {"auto_detect", policy(Mode::kAutoDetect), "http://x.example/", Kind::kWpad, {}},
      {"pac_script", policy(Mode::kPacScript), "http://x.example/", Kind::kScript, {}},
      {"fixed_servers", policy(Mode::kFixedServers, "proxy.corp.example:3128", "*.corp.example"), "http://x.example/",
       Kind::kEntries, corp},
      {"bypassed", policy(Mode::kFixedServers, "proxy.corp.example:3128", "*.corp.example"),
       "http://wiki.corp.example/", Kind::kEntries, direct},
      {"loopback implicit", policy(Mode::kFixedServers, "proxy.corp.example:3128"), "http://localhost:8080/",
       Kind::kEntries, direct},
      {"<-loopback>", policy(Mode::kFixedServers, "proxy.corp.example:3128", "<-loopback>"), "http://localhost:8080/",
       Kind::kEntries, corp},
      // Chrome's implicit rule holds before a script, WPAD or the system.
      {"pac_script: loopback direct", policy(Mode::kPacScript), "http://127.0.0.1:8080/", Kind::kEntries, direct},
      {"auto_detect: link-local direct", policy(Mode::kAutoDetect), "http://169.254.169.254/", Kind::kEntries, direct},
      {"system: localhost direct", policy(Mode::kSystem), "http://app.localhost/", Kind::kEntries, direct},
      {"no policy: [::1] direct", policy(Mode::kNotSet), "http://[::1]:631/", Kind::kEntries, direct},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The decision holds for any URL; the row's URL is where it leads.
    const Decision d = DecideChrome(row.policy);
    const waypost::testing::Outcome outcome = waypost::testing::OutcomeFor(d, row.url);
    EXPECT_EQ(outcome.kind, row.kind) << DescribeDecision(d);
    if (row.kind == Kind::kEntries) {
      EXPECT_EQ(outcome.entries, row.entries) << DescribeDecision(d);
    }
    if (row.kind == Kind::kScript) {
      EXPECT_EQ(d.script_url, "http://wpad.example/p.pac");
    }
  }
}

}  // namespace
}  // namespace waypost::sources
