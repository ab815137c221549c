/*
 * Copies kioslaverc fixtures into temporary folder trees, points a harness's environment at those
 * trees, and compares what KdeProxySource answers with the expected text. The variables HOME,
 * XDG_CONFIG_HOME, XDG_CONFIG_DIRS and WAYPOST_SYSROOT decide which files a case finds, so they
 * are set before Detect or Probe runs. The source keeps nothing between calls and reads the files
 * again each time, which lets a test remove a file or change a variable and ask the same object
 * again. Besides the answer, some tests check the diagnostics or the script location handed on,
 * because different files can lead to the same answer.
 */
#include "waypost/sources/kde_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "waypost/sources/wpad.h"
#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;
using testing::TempDir;

// The name must exist under testdata/kde: a file that does not open gives an empty string, and a
// kioslaverc without the group is passed over as if it were not there.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(WAYPOST_SOURCE_DIR) + "/waypost/sources/testdata/kde/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Stands in for the host name lookup, so that the auto-discovery row does not depend on the
// network the test runs on.
bool NeverResolves(const char*) { return false; }

TEST(KdeProxySourceTest, ReadsEachProxyType) {
  struct Row {
    const char* fixture;
    const char* url;
    const char* expected;  // result and entries, see Describe
  } rows[] = {
      {"none.kioslaverc", "http://www.example.com/", "1 DIRECT"},
      // 1: manual, Plasma's "http://host:port".
      {"manual.kioslaverc", "http://www.example.com/", "1 PROXY proxy.corp.example:3128"},
      {"manual.kioslaverc", "https://www.example.com/", "1 PROXY secure.corp.example:3129"},
      {"manual.kioslaverc", "ftp://files.example.com/", "1 PROXY ftp-gw.corp.example:2121"},
      {"manual.kioslaverc", "ws://chat.example.com/", "1 PROXY proxy.corp.example:3128"},
      {"manual.kioslaverc", "wss://chat.example.com/", "1 PROXY secure.corp.example:3129"},
      {"manual.kioslaverc", "http://wiki.corp.example/", "1 DIRECT"},
      {"manual.kioslaverc", "http://127.0.0.1:631/", "1 DIRECT"},
      // 1: KDE 4's "host port"; the SOCKS proxy serves the scheme without one.
      {"manual-kde4.kioslaverc", "http://www.example.com/", "1 PROXY proxy.corp.example:8080"},
      {"manual-kde4.kioslaverc", "https://www.example.com/", "0 SOCKS5 socks.corp.example:1080"},
      // 1 with ReversedException: only the listed hosts use the proxy.
      {"reversed.kioslaverc", "http://www.partner.example/", "1 PROXY proxy.corp.example:3128"},
      {"reversed.kioslaverc", "http://203.0.113.9/", "1 PROXY proxy.corp.example:3128"},
      {"reversed.kioslaverc", "http://www.example.com/", "1 DIRECT"},
      {"socks-only.kioslaverc", "http://www.example.com/", "0 SOCKS5 socks.corp.example:1080"},
      // 2: a script, by URL or by bare path.
      {"script-url.kioslaverc", "http://www.example.com/", "1 PROXY from-script.example:8080"},
      {"script-path.kioslaverc", "http://www.example.com/", "1 PROXY from-script.example:8080"},
      // 3: auto-discovery on a network without "wpad".
      {"wpad.kioslaverc", "http://www.example.com/", "1 DIRECT"},
      // 4: the values name environment variables (set below).
      {"environment.kioslaverc", "http://www.example.com/", "1 PROXY env-proxy.example:3128"},
      {"environment.kioslaverc", "https://www.example.com/", "1 DIRECT"},
      {"environment.kioslaverc", "http://intra.example/", "1 DIRECT"},
  };
  // The resolver is set for the whole process, not for one source, so it is put back with nullptr
  // after the loop.
  SetWpadResolver(NeverResolves);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fixture) + " " + row.url);
    ForgetWpadFailure();
    // A new folder for each row: a file left by an earlier row could be found first or be merged
    // into this one.
    TempDir home;
    // KDE 4's fixture goes where KDE 4 kept it. With no .config/kioslaverc beside it, the search
    // has to go on to its second candidate.
    const bool kde4 = std::string(row.fixture) == "manual-kde4.kioslaverc";
    home.Write(kde4 ? ".kde4/share/config/kioslaverc" : ".config/kioslaverc", Fixture(row.fixture));
    SourceHarness h;
    h.env.Set("HOME", home.path());
    // A folder that does not exist. Left unset, the variable would default to /etc/xdg, and the
    // machine's own kioslaverc would supply the keys a fixture lacks.
    h.env.Set("XDG_CONFIG_DIRS", home.Path("no-such-dir"));
    // Set for every row, though they are meant for type 4, where a value names the variable to
    // read. The other rows' answers show that these variables do not override types 0 to 3.
    h.env.Set("http_proxy", "http://env-proxy.example:3128");
    h.env.Set("no_proxy", "intra.example");
    KdeProxySource source;
    EXPECT_EQ(Describe(h.Detect(source, row.url)), row.expected) << h.diagnostics.All();
  }
  SetWpadResolver(nullptr);
}

TEST(KdeProxySourceTest, FindsTheFileInOrderAndSaysWhichItUses) {
  // The three files give three different answers (direct, port 8080, port 3128), so the answer
  // tells which file decided.
  TempDir tree;
  // The user's file wins over KDE 4's and the distribution's.
  tree.Write("config/kioslaverc", Fixture("none.kioslaverc"));
  tree.Write("home/.kde4/share/config/kioslaverc", Fixture("manual-kde4.kioslaverc"));
  tree.Write("root/etc/xdg/kioslaverc", Fixture("manual.kioslaverc"));
  SourceHarness h;
  // XDG_CONFIG_DIRS stays unset here, so the default /etc/xdg applies and the root set below moves
  // it into the tree.
  h.env.Set("HOME", tree.Path("home"));
  h.env.Set("XDG_CONFIG_HOME", tree.Path("config"));
  h.env.Set("WAYPOST_SYSROOT", tree.Path("root"));
  KdeProxySource source;
  EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), "1 DIRECT");
  // Being the very first line matters: a candidate that could not be read or lacked the group
  // would have been reported before it.
  EXPECT_EQ(h.diagnostics.lines.front(), "DetectKdeSettings: using " + tree.Path("config/kioslaverc"));
  EXPECT_TRUE(source.Probe(h.services).present);

  // Without the user's files, the distribution's file under the root.
  std::filesystem::remove(tree.Path("config/kioslaverc"));
  // Both user files have to go. With only the first removed, the KDE 4 one would be the next
  // candidate and answer with port 8080.
  std::filesystem::remove(tree.Path("home/.kde4/share/config/kioslaverc"));
  h.diagnostics.lines.clear();
  EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), "1 PROXY proxy.corp.example:3128");
  EXPECT_NE(h.diagnostics.All().find("using " + tree.Path("root/etc/xdg/kioslaverc")), std::string::npos);

  // None at all: nothing present.
  std::filesystem::remove(tree.Path("root/etc/xdg/kioslaverc"));
  EXPECT_FALSE(source.Probe(h.services).present);
}

// KDE reads the system's file under the user's, key by key; what an
// administrator locked with "[$i]" (a key, the group, the whole file) stays.
TEST(KdeProxySourceTest, ReadsTheUsersFileOverTheSystemsAndKeepsItsLocks) {
  // The two locked-type rows share one system file. Its ProxyType stays in both, but the proxy is
  // the system's under none.kioslaverc and the user's under manual.kioslaverc: a locked key holds
  // back that key alone.
  struct Row {
    const char* label;
    const char* system;
    const char* user;
    const char* expected;  // for http://www.example.com/
  } rows[] = {
      {"the user's type wins", "manual.kioslaverc", "none.kioslaverc", "1 DIRECT"},
      {"keys the user did not set come from below", "manual.kioslaverc", "type-only.kioslaverc",
       "1 PROXY proxy.corp.example:3128"},
      {"a locked group", "locked-group.kioslaverc", "none.kioslaverc", "1 PROXY locked.corp.example:3128"},
      {"a locked file", "locked-file.kioslaverc", "manual.kioslaverc", "1 PROXY locked.corp.example:3128"},
      {"a locked key, the rest from below", "locked-type.kioslaverc", "none.kioslaverc",
       "1 PROXY system.corp.example:3128"},
      {"a locked key, the rest the user's", "locked-type.kioslaverc", "manual.kioslaverc",
       "1 PROXY proxy.corp.example:3128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir tree;
    tree.Write("home/.config/kioslaverc", Fixture(row.user));
    tree.Write("root/etc/xdg/kioslaverc", Fixture(row.system));
    SourceHarness h;
    h.env.Set("HOME", tree.Path("home"));
    h.env.Set("WAYPOST_SYSROOT", tree.Path("root"));
    KdeProxySource source;
    EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), row.expected) << h.diagnostics.All();
    // This line appears only when a user's file was found with a system file beneath it, so it
    // proves that both were read and the answer did not come from one alone.
    EXPECT_TRUE(h.diagnostics.Has("read over " + tree.Path("root/etc/xdg/kioslaverc"))) << h.diagnostics.All();
  }
}

// XDG_CONFIG_DIRS is named most important first: the first folder's file lies
// over the later ones, as KDE cascades them.
TEST(KdeProxySourceTest, TheFirstSystemFolderNamedWins) {
  // No file is written under home, so the system's files alone decide.
  TempDir tree;
  tree.Write("root/etc/corp/kioslaverc", Fixture("manual.kioslaverc"));
  tree.Write("root/etc/xdg/kioslaverc", Fixture("none.kioslaverc"));
  SourceHarness h;
  h.env.Set("HOME", tree.Path("home"));
  h.env.Set("WAYPOST_SYSROOT", tree.Path("root"));
  // The folders are named without the root, which the source puts before each. The files are laid
  // from the last to the first: none.kioslaverc is the base, and the type from /etc/corp then
  // replaces its type.
  h.env.Set("XDG_CONFIG_DIRS", "/etc/corp:/etc/xdg");
  KdeProxySource source;
  EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), "1 PROXY proxy.corp.example:3128")
      << h.diagnostics.All();
  // Named the other way round, the distribution's folder wins.
  h.env.Set("XDG_CONFIG_DIRS", "/etc/xdg:/etc/corp");
  EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), "1 DIRECT") << h.diagnostics.All();
}

// Checks the location the evaluator is asked for, not the answer: a bare path has to arrive as a
// file URL.
TEST(KdeProxySourceTest, HandsTheScriptsLocationToTheEvaluator) {
  TempDir home;
  home.Write(".config/kioslaverc", Fixture("script-path.kioslaverc"));
  SourceHarness h;
  h.env.Set("HOME", home.path());
  KdeProxySource source;
  h.Detect(source, "http://www.example.com/");
  EXPECT_EQ(h.scripts.decided, (std::vector<std::string>{"file:///etc/proxy/corp.pac"}));

  // "[$e]": the environment's variables expanded, as KDE does.
  TempDir config;
  config.Write("kioslaverc", Fixture("script-expand.kioslaverc"));
  SourceHarness e;
  // HOME still leads to the first script's file. Only the first user file with the group is read,
  // so the one under XDG_CONFIG_HOME hides it.
  e.env.Set("HOME", home.path());
  e.env.Set("XDG_CONFIG_HOME", config.path());
  KdeProxySource expanding;
  e.Detect(expanding, "http://www.example.com/");
  // The variable was expanded if the folder's path appears here; without "[$e]" handling its name
  // would still stand in the location.
  EXPECT_EQ(e.scripts.decided, (std::vector<std::string>{"file://" + config.path() + "/proxy/corp.pac"}));
}

}  // namespace
}  // namespace waypost
