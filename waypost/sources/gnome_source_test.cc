// GNOME's settings through GSettings' keyfile backend, one fixture file per
// case, each read by a fresh backend so that one process can read them all.
#include "waypost/sources/gnome_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "waypost/sources/wpad.h"
#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;

std::string Fixture(const std::string& name) {
  return std::string(WAYPOST_SOURCE_DIR) + "/waypost/sources/testdata/gnome/" + name;
}

bool NeverResolves(const char*) { return false; }

bool SchemaMissingRun() { return std::getenv("WAYPOST_TEST_NO_GNOME_SCHEMA") != nullptr; }

TEST(GnomeProxySourceTest, ReadsEachMode) {
  if (SchemaMissingRun()) GTEST_SKIP() << "run without the schema";
  struct Row {
    const char* fixture;
    const char* url;
    const char* expected;  // result and entries, see Describe
  } rows[] = {
      {"none.keyfile", "http://www.example.com/", "1 DIRECT"},
      // manual, with ignore-hosts.
      {"manual.keyfile", "http://www.example.com/", "1 PROXY proxy.corp.example:3128"},
      {"manual.keyfile", "ftp://files.example.com/", "1 PROXY ftp-gw.corp.example:2121"},
      {"manual.keyfile", "http://localhost:8080/", "1 DIRECT"},
      {"manual.keyfile", "http://127.0.1.1/", "1 DIRECT"},
      {"manual.keyfile", "http://[::1]/", "1 DIRECT"},
      {"manual.keyfile", "https://wiki.corp.example/", "1 DIRECT"},
      {"manual.keyfile", "https://corp.example.org/", "1 PROXY proxy.corp.example:3128"},
      // https: its own proxy, else the http one (as Firefox reads GNOME).
      {"manual.keyfile", "https://www.example.com/", "1 PROXY proxy.corp.example:3128"},
      {"manual-https.keyfile", "https://www.example.com/", "1 PROXY secure.corp.example:3129"},
      {"manual-https.keyfile", "ftp://files.example.com/", "1 DIRECT"},
      // use-same-proxy (true unless cleared): ftp takes the http proxy, a
      // scheme's own proxy still counts.
      {"same-proxy.keyfile", "https://www.example.com/", "1 PROXY secure.corp.example:3129"},
      {"same-proxy.keyfile", "ftp://files.example.com/", "1 PROXY proxy.corp.example:3128"},
      // SOCKS alone: undetermined for GetProxy, SOCKS5 in the list.
      {"socks-only.keyfile", "http://www.example.com/", "0 SOCKS5 socks.corp.example:1080"},
      // What the host field may hold besides a name: user information (never
      // shown), a scheme, a port (the port key wins) and blanks around it; a
      // field with a blank inside names no proxy (so ftp takes the http one);
      // socks4:// in the socks field is SOCKS4.
      {"host-forms.keyfile", "http://www.example.com/", "1 PROXY proxy.corp.example:3128"},
      {"host-forms.keyfile", "https://www.example.com/", "1 PROXY secure.corp.example:3129"},
      {"host-forms.keyfile", "ftp://files.example.com/", "1 PROXY proxy.corp.example:3128"},
      {"host-forms.keyfile", "gopher://gopher.example.com/", "0 SOCKS4 socks.corp.example:1080"},
      // WebSockets take the http and https proxies, as in Chromium.
      {"manual-https.keyfile", "ws://chat.example.com/", "1 PROXY proxy.corp.example:3128"},
      {"manual-https.keyfile", "wss://chat.example.com/", "1 PROXY secure.corp.example:3129"},
      {"manual.keyfile", "wss://chat.example.com/", "1 PROXY proxy.corp.example:3128"},
      // auto: the configured script, else auto-discovery.
      {"auto.keyfile", "http://www.example.com/", "1 PROXY from-script.example:8080"},
      {"auto-wpad.keyfile", "http://www.example.com/", "1 DIRECT"},
  };
  SetWpadResolver(NeverResolves);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fixture) + " " + row.url);
    ForgetWpadFailure();
    SourceHarness h;
    GnomeProxySource source(Fixture(row.fixture));
    EXPECT_EQ(Describe(h.Detect(source, row.url)), row.expected) << h.diagnostics.All();
    EXPECT_FALSE(h.diagnostics.Has("s3cret")) << h.diagnostics.All();
    EXPECT_TRUE(source.Probe(h.services).present);
  }
  SetWpadResolver(nullptr);
}

TEST(GnomeProxySourceTest, ReportsWhatItReads) {
  if (SchemaMissingRun()) GTEST_SKIP() << "run without the schema";
  SourceHarness h;
  GnomeProxySource source(Fixture("manual.keyfile"));
  h.Detect(source, "http://www.example.com/");
  EXPECT_EQ(h.diagnostics.lines, (std::vector<std::string>{
                                     "DetectGnomeSettings: org.gnome.system.proxy mode='manual'",
                                     "Proxy Type: manual proxy",
                                     "DetectGnomeSettings: http proxy proxy.corp.example:3128",
                                     "DetectGnomeSettings: ftp proxy ftp-gw.corp.example:2121",
                                     "DetectGnomeSettings: ignore-hosts=[localhost, 127.0.0.0/8, ::1, *.corp.example]",
                                     "DetectGnomeSettings: mode 'manual'",
                                     "Manual proxy detected: PROXY proxy.corp.example:3128",
                                 }));

  // The script's location goes to the evaluator as configured.
  SourceHarness a;
  GnomeProxySource automatic(Fixture("auto.keyfile"));
  a.Detect(automatic, "http://www.example.com/");
  EXPECT_EQ(a.scripts.decided, (std::vector<std::string>{"http://config.corp.example/proxy.pac"}));

  // A bare path is a local file, never "http:///etc/...".
  SourceHarness p;
  GnomeProxySource path(Fixture("auto-path.keyfile"));
  EXPECT_EQ(Describe(p.Detect(path, "http://www.example.com/")), "1 PROXY from-script.example:8080");
  EXPECT_EQ(p.scripts.decided, (std::vector<std::string>{"file:///etc/proxy/corp.pac"}));
}

// A missing keyfile is GSettings' defaults: mode 'none'.
TEST(GnomeProxySourceTest, AMissingKeyfileIsTheDefaults) {
  if (SchemaMissingRun()) GTEST_SKIP() << "run without the schema";
  SourceHarness h;
  GnomeProxySource source(Fixture("no-such.keyfile"));
  EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), "1 DIRECT");
}

// Run by CTest a second time with no schema on the search path.
TEST(GnomeProxySourceTest, WithoutTheSchemaThereAreNoGnomeSettings) {
  if (!SchemaMissingRun()) GTEST_SKIP() << "needs WAYPOST_TEST_NO_GNOME_SCHEMA and no schema";
  SourceHarness h;
  GnomeProxySource source(Fixture("manual.keyfile"));
  EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), "0");
  EXPECT_FALSE(source.Probe(h.services).present);
  EXPECT_EQ(h.diagnostics.lines, (std::vector<std::string>{
                                     "DetectGnomeSettings: the schema org.gnome.system.proxy is not installed: "
                                     "no GNOME settings",
                                 }));
}

}  // namespace
}  // namespace waypost
