// Which settings each reading is handed: the session Chromium recognises,
// the kioslaverc Chromium reads, $KDEHOME and KDE's cascade. Rows name the
// oracle case (tests/oracle) that showed the browser's answer.
#include "waypost/sources/system_reading.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "waypost/sources/system_settings.h"
#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;

// A printf format with the host as its one argument. The port is the same in every file made from
// it, so the host alone tells which file was read.
constexpr const char kManual[] = "[Proxy Settings]\nProxyType=1\nhttpProxy=http://%s:3128\n";

// The fixed text takes 52 of the 127 characters the buffer can hold, which leaves 75 for the host;
// snprintf would cut a longer one.
std::string Kioslaverc(const char* host) {
  char text[128];
  std::snprintf(text, sizeof text, kManual, host);
  return text;
}

TEST(SystemReadingTest, ChromiumsSessionsAndFiles) {
  struct Row {
    const char* label;
    std::map<std::string, std::string> env;    // "@" is the tree's folder
    std::map<std::string, std::string> files;  // under the tree
    const char* expected;
  } rows[] = {
      {"oracle mate-keyfile: no GSettings for Chromium in MATE, the environment",
       {{"XDG_CURRENT_DESKTOP", "MATE"}},
       {},
       "1 PROXY env.example:3128"},
      {"oracle session-xfce: nor in XFCE", {{"XDG_CURRENT_DESKTOP", "XFCE"}}, {}, "1 PROXY env.example:3128"},
      {"oracle kde-xdg-config-home: ~/.config/kioslaverc whatever $XDG_CONFIG_HOME says",
       {{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_CONFIG_HOME", "@/xdg"}},
       {{"xdg/kioslaverc", Kioslaverc("xdg.example")}, {"home/.config/kioslaverc", Kioslaverc("home.example")}},
       "1 PROXY home.example:3128"},
      {"oracle kde-kdehome: $KDEHOME whenever it is set",
       {{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDEHOME", "@/kdehome"}},
       {{"kdehome/share/config/kioslaverc", Kioslaverc("kdehome.example")},
        {"home/.config/kioslaverc", Kioslaverc("home.example")}},
       "1 PROXY kdehome.example:3128"},
      {"oracle kde-cascade-defaults: a folder of $XDG_CONFIG_DIRS under the user's file",
       {{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_CONFIG_DIRS", "/defaults:/etc/xdg"}},
       {{"root/defaults/kioslaverc", Kioslaverc("defaults.example")},
        {"home/.config/kioslaverc", "[Proxy Settings]\nNoProxyFor=a.example\n"}},
       "1 PROXY defaults.example:3128"},
      {"oracle kde-no-group: a kioslaverc without the group, the environment",
       {{"XDG_CURRENT_DESKTOP", "KDE"}},
       {{"home/.config/kioslaverc", "[General]\nx=1\n"}},
       "1 PROXY env.example:3128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A new tree and environment for each row, so that no file or variable of an earlier row is
    // seen.
    SourceHarness h(SourceHarness::kFakeHomeAndRoot);
    // Set in every row: where Chromium takes no desktop settings the answer is env.example, which
    // cannot be confused with a proxy from a file or with a direct answer.
    h.env.Set("http_proxy", "http://env.example:3128");
    // Taken by value because the row is const and the value may be rewritten below.
    for (auto [name, value] : row.env) {
      // Skips "@/" and resolves the rest in the tree: "@/xdg" becomes the path of "xdg". The '@'
      // therefore needs a '/' behind it.
      if (!value.empty() && value.front() == '@') value = h.tree.Path(value.substr(2));
      h.env.Set(name, value);
    }
    for (const auto& [path, text] : row.files) h.tree.Write(path, text);
    SystemSettingsSource source(SystemReading::kChromium);
    EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), row.expected) << h.diagnostics.All();
  }
}

TEST(SystemReadingTest, KdesOwnFileForEveryoneElse) {
  // KDE's own programs, and so the system settings without a browser, take
  // $XDG_CONFIG_HOME's file.
  SourceHarness h(SourceHarness::kFakeHomeAndRoot);
  h.env.Set("XDG_CURRENT_DESKTOP", "KDE");
  h.env.Set("XDG_CONFIG_HOME", h.tree.Path("xdg"));
  // Both files are present with different hosts, so the answer shows which one was taken. The
  // kde-xdg-config-home row above has the same two files and expects home.example for Chromium.
  h.tree.Write("xdg/kioslaverc", Kioslaverc("xdg.example"));
  h.tree.Write("home/.config/kioslaverc", Kioslaverc("home.example"));
  SystemSettingsSource source;
  EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), "1 PROXY xdg.example:3128");
}

}  // namespace
}  // namespace waypost
