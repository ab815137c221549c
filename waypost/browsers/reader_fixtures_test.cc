// Every reader end to end, as `waypost detect` runs it on a user's machine: the
// registry read from a regedit export, the user's prefs.js from the folders
// the browser keeps it in, and automatic configuration scripts fetched over
// loopback HTTP by the command-line host's libcurl callback and run in the
// script engine.
//
// Fixtures may hold "${PAC_SERVER}" for the test web server's 127.0.0.1:port;
// they are copied into a scratch folder with it filled in.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/waypost/curl_download.h"
#include "waypost/platform/reg_file_registry.h"
#include "waypost/testing/loopback_http_server.h"
#include "waypost/testing/detector_harness.h"
#include "waypost/testing/scoped_env.h"
#include "waypost/testing/temp_dir.h"

namespace waypost {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::LoopbackHttpServer;
using testing::DetectorHarness;
using testing::TestData;

// Copies `from` (a file or a folder, links kept as links) to `to`, filling in
// ${PAC_SERVER} in every file that holds it.
void CopyFixture(const fs::path& from, const fs::path& to, const std::string& server) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::vector<fs::path> files;
  if (fs::is_regular_file(to)) files.push_back(to);
  if (fs::is_directory(to)) {
    for (const auto& entry : fs::recursive_directory_iterator(to)) {
      if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
    }
  }
  const std::string mark = "${PAC_SERVER}";
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    bool changed = false;
    for (size_t at; (at = text.find(mark)) != std::string::npos; changed = true) text.replace(at, mark.size(), server);
    if (changed) std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
}

struct Case {
  const char* label;
  const char* registry;  // export below waypost/, copied and filled in
  const char* tree;      // folder below waypost/ copied beside it ("" none)
  std::map<std::string, std::string> env;  // "${TREE}" stands for the copied folder
  const char* url;
  Answer expected;
};

const Case kCases[] = {
    // Internet Explorer.
    {"IE direct", "core/testdata/ie/direct.reg", "", {}, "http://www.example.com/", {1, "", 0}},
    {"IE manual", "core/testdata/ie/manual.reg", "", {}, "http://www.example.com/", {1, "proxy.corp.lan", 8080}},
    {"IE manual, bypassed", "core/testdata/ie/manual.reg", "", {}, "http://build.corp.lan/", {1, "", 0}},
    {"IE manual, local name", "core/testdata/ie/manual.reg", "", {}, "http://intranet/", {1, "", 0}},
    {"IE per scheme, https", "core/testdata/ie/per-scheme.reg", "", {}, "https://www.example.com/",
     {1, "secure-proxy.corp.lan", 8443}},
    {"IE per scheme, ftp", "core/testdata/ie/per-scheme.reg", "", {}, "ftp://ftp.example.com/pub/",
     {1, "ftp-proxy.corp.lan", 2121}},
    {"IE per scheme, none", "core/testdata/ie/per-scheme.reg", "", {}, "gopher://gopher.example.com/", {0, "", 0}},
    {"IE hardware profile", "core/testdata/ie/hardware-profile.reg", "", {}, "http://www.example.com/",
     {1, "profile-proxy.corp.lan", 3128}},
    {"IE script", "core/testdata/ie/pac.reg", "", {}, "http://www.example.com/", {1, "proxy.corp.lan", 8080}},
    {"IE script, secure", "core/testdata/ie/pac.reg", "", {}, "https://www.example.com/",
     {1, "secure-proxy.corp.lan", 8443}},
    {"IE script, direct", "core/testdata/ie/pac.reg", "", {}, "http://intranet/", {1, "", 0}},
    {"IE .ins file", "core/testdata/ie/ins.reg", "", {}, "https://www.example.com/",
     {1, "secure-proxy.corp.lan", 8443}},
    {"IE script missing", "core/testdata/ie/pac-missing.reg", "", {}, "http://www.example.com/", {-2, "", 0}},
    {"IE script broken", "core/testdata/ie/pac-broken.reg", "", {}, "http://www.example.com/", {-99, "", 0}},
    // Netscape Navigator under Wine.
    {"Navigator manual", "browsers/testdata/netscape/manual.reg", "browsers/testdata/netscape/wine",
     {{"WINEPREFIX", "${TREE}"}}, "http://www.example.com/", {1, "proxy.corp.lan", 8080}},
    {"Navigator manual, excluded", "browsers/testdata/netscape/manual.reg", "browsers/testdata/netscape/wine",
     {{"WINEPREFIX", "${TREE}"}}, "http://build.corp.lan/", {1, "", 0}},
    {"Navigator script", "browsers/testdata/netscape/loopback-auto.reg", "browsers/testdata/netscape/wine",
     {{"WINEPREFIX", "${TREE}"}}, "https://www.example.com/", {1, "secure-proxy.corp.lan", 8443}},
    {"Navigator script missing", "browsers/testdata/netscape/loopback-missing.reg",
     "browsers/testdata/netscape/wine", {{"WINEPREFIX", "${TREE}"}}, "http://www.example.com/", {-2, "", 0}},
    {"Navigator not installed", "browsers/testdata/netscape/not-installed.reg", "", {}, "http://www.example.com/",
     {1, "", 0}},
    // Mozilla on Linux.
    {"Mozilla manual", "browsers/testdata/mozilla/registry.reg", "browsers/testdata/mozilla/home",
     {{"HOME", "${TREE}"}, {"PROXY_BROWSER_USERNAME", "manual"}}, "https://www.example.com/",
     {1, "secure-proxy.corp.lan", 8443}},
    {"Mozilla manual, bypassed", "browsers/testdata/mozilla/registry.reg", "browsers/testdata/mozilla/home",
     {{"HOME", "${TREE}"}, {"PROXY_BROWSER_USERNAME", "manual"}}, "http://localhost:8080/", {1, "", 0}},
    {"Mozilla script", "browsers/testdata/mozilla/registry.reg", "browsers/testdata/mozilla/home",
     {{"HOME", "${TREE}"}, {"PROXY_BROWSER_USERNAME", "loopback-auto"}}, "http://www.example.com/",
     {1, "proxy.corp.lan", 8080}},
    {"Mozilla .ins file", "browsers/testdata/mozilla/registry.reg", "browsers/testdata/mozilla/home",
     {{"HOME", "${TREE}"}, {"PROXY_BROWSER_USERNAME", "loopback-ins"}}, "https://www.example.com/",
     {1, "secure-proxy.corp.lan", 8443}},
    {"Mozilla no profile", "browsers/testdata/mozilla/registry.reg", "", {{"HOME", "/nonexistent"}},
     "http://www.example.com/", {0, "", 0}},
};

class ReaderFixturesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The callback keeps its downloads in the user's cache folder; the tests
    // keep them in their own, chosen before the first download.
    s_saved = new waypost::testing::ScopedEnv({"XDG_CACHE_HOME"});
    s_cache = new waypost::testing::TempDir;
    setenv("XDG_CACHE_HOME", s_cache->path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete s_cache;
    s_cache = nullptr;
    delete s_saved;
    s_saved = nullptr;
  }

  static waypost::testing::ScopedEnv* s_saved;
  static waypost::testing::TempDir* s_cache;
};

waypost::testing::ScopedEnv* ReaderFixturesTest::s_saved = nullptr;
waypost::testing::TempDir* ReaderFixturesTest::s_cache = nullptr;

TEST_F(ReaderFixturesTest, EveryReaderOnFixtureFiles) {
  const fs::path source = fs::path(WAYPOST_SOURCE_DIR) / "waypost";
  waypost::testing::TempDir scratch;
  // The web folder, filled in once the port is known.
  LoopbackHttpServer server(scratch.path() + "/www");
  ASSERT_NE(server.port(), 0);
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  CopyFixture(source / "core/testdata/www", scratch.path() + "/www", address);

  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.url);
    const fs::path folder = fs::path(scratch.path()) / std::to_string(index++);
    fs::create_directories(folder);
    const fs::path registry = folder / "registry.reg";
    CopyFixture(source / c.registry, registry, address);
    const fs::path tree = folder / "tree";
    if (c.tree[0] != '\0') CopyFixture(source / c.tree, tree, address);

    DetectorHarness h(tool::CurlDownload,
                    std::make_shared<RegFileRegistry>(std::vector<RegistryFile>{{registry.string(), std::nullopt}}));
    h.env->Set("TMPDIR", scratch.path());
    for (const auto& [name, value] : c.env) h.env->Set(name, value == "${TREE}" ? tree.string() : value);
    EXPECT_EQ(h.Detect(c.url), c.expected);
  }
}

// One full run of a script fetched over HTTP, line by line.
TEST_F(ReaderFixturesTest, ReportsAScriptFetchedOverHttp) {
  waypost::testing::TempDir scratch;
  LoopbackHttpServer server(scratch.path() + "/www");
  ASSERT_NE(server.port(), 0);
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  const fs::path source = fs::path(WAYPOST_SOURCE_DIR) / "waypost";
  CopyFixture(source / "core/testdata/www", scratch.path() + "/www", address);
  CopyFixture(source / "core/testdata/ie/ins.reg", scratch.path() + "/ins.reg", address);

  DetectorHarness h(tool::CurlDownload, std::make_shared<RegFileRegistry>(
                                          std::vector<RegistryFile>{{scratch.path() + "/ins.reg", std::nullopt}}));
  h.env->Set("TMPDIR", scratch.path());
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "proxy.corp.lan", 8080}));
  const std::string base = "http://" + address;
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "GetProxy: Detecting proxy for 'http://www.example.com/",
                           "Default browser = Internet Explorer",
                           "pac url: " + base + "/loopback.ins",
                           "File is .ins, downloading to locate real PAC URL",
                           "Found AutoConfigJSURL: " + base + "/proxy.pac",
                           "GetProxyFromPAC succeeded.  proxy=proxy.corp.lan, port=8080.",
                           "GetProxy done:  proxy='proxy.corp.lan', port=8080,  retval=1",
                       }));
  // The kept script serves the next detection without a fetch.
  EXPECT_EQ(h.Detect("https://www.example.com/"), (Answer{1, "secure-proxy.corp.lan", 8443}));
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/loopback.ins", "/proxy.pac", "/loopback.ins"}));
}

}  // namespace
}  // namespace waypost
