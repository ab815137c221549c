/*
 * Runs the default browser lookup against real files in a temporary tree, with a fake home and a
 * fake system root side by side. Fixture lists are copied to the places under test, the harness's
 * environment is pointed at them, and the result is checked by handler, browser and the file that
 * decided. One test goes through the order of precedence row by row, one moves the folders with
 * XDG variables, and the last checks the naming of handlers without touching any file.
 */
#include "waypost/sources/default_browser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::SourceHarness;
using testing::TempDir;

// Reads from the source tree, so the tests need it at run time. A file that cannot be opened gives
// an empty string, not an error: a mistyped name shows up as a browser that is not found.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(WAYPOST_SOURCE_DIR) + "/waypost/sources/testdata/mimeapps/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files are placed in a fake home (home/...) and a fake root (root/...);
// XDG_CURRENT_DESKTOP is GNOME unless a row says otherwise.
TEST(DesktopDefaultBrowserTest, FollowsTheXdgOrder) {
  // Most rows place two lists that name different browsers, so the expected text shows which of
  // them won.
  struct Row {
    const char* label;
    // Places are relative to the temporary tree; a file under root/ is seen by the lookup as a
    // system file.
    std::vector<std::pair<const char*, const char*>> files;  // place, fixture
    const char* desktop;
    const char* expected;  // "handler browser at place", or "none"
  } rows[] = {
      {"nothing anywhere", {}, "GNOME", "none"},
      {"user config",
       {{"home/.config/mimeapps.list", "user-firefox.list"}},
       "GNOME",
       "firefox.desktop Firefox at home/.config/mimeapps.list"},
      {"desktop-specific before plain, same folder",
       {{"home/.config/mimeapps.list", "user-firefox.list"},
        {"home/.config/gnome-mimeapps.list", "gnome-chromium.list"}},
       "GNOME",
       "chromium.desktop Chromium at home/.config/gnome-mimeapps.list"},
      {"another desktop's file is not read",
       {{"home/.config/mimeapps.list", "user-firefox.list"}, {"home/.config/kde-mimeapps.list", "gnome-chromium.list"}},
       "GNOME",
       "firefox.desktop Firefox at home/.config/mimeapps.list"},
      {"each name of XDG_CURRENT_DESKTOP, lower case",
       {{"home/.config/unity-mimeapps.list", "gnome-chromium.list"}},
       "ubuntu:Unity",
       "chromium.desktop Chromium at home/.config/unity-mimeapps.list"},
      {"user config before system config",
       {{"root/etc/xdg/mimeapps.list", "system-epiphany.list"}, {"home/.config/mimeapps.list", "user-firefox.list"}},
       "GNOME",
       "firefox.desktop Firefox at home/.config/mimeapps.list"},
      {"system config before user data",
       {{"root/etc/xdg/mimeapps.list", "system-epiphany.list"},
        {"home/.local/share/applications/mimeapps.list", "user-firefox.list"}},
       "GNOME",
       "org.gnome.Epiphany.desktop another browser at root/etc/xdg/mimeapps.list"},
      {"user data before system data",
       {{"home/.local/share/applications/mimeapps.list", "user-firefox.list"},
        {"root/usr/share/applications/gnome-mimeapps.list", "gnome-chromium.list"}},
       "GNOME",
       "firefox.desktop Firefox at home/.local/share/applications/mimeapps.list"},
      {"system data last",
       {{"root/usr/share/applications/gnome-mimeapps.list", "gnome-chromium.list"}},
       "GNOME",
       "chromium.desktop Chromium at root/usr/share/applications/gnome-mimeapps.list"},
      {"a file without a browser does not stop the search",
       {{"home/.config/mimeapps.list", "no-browser.list"}, {"root/etc/xdg/mimeapps.list", "system-epiphany.list"}},
       "GNOME",
       "org.gnome.Epiphany.desktop another browser at root/etc/xdg/mimeapps.list"},
      {"http anywhere before https anywhere",
       {{"home/.config/mimeapps.list", "https-only-chrome.list"},
        {"root/usr/share/applications/mimeapps.list", "system-epiphany.list"}},
       "GNOME",
       "org.gnome.Epiphany.desktop another browser at root/usr/share/applications/mimeapps.list"},
      {"https when no file names http",
       {{"home/.config/mimeapps.list", "https-only-chrome.list"}},
       "GNOME",
       "google-chrome.desktop Chromium at home/.config/mimeapps.list"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A new tree and a new harness for each row, so that no list or variable from one row can
    // decide the next.
    TempDir tree;
    for (const auto& [place, fixture] : row.files) tree.Write(place, Fixture(fixture));
    SourceHarness h;
    h.env.Set("HOME", tree.Path("home"));
    // With this set, /etc/xdg is looked up as root/etc/xdg in the tree, and the machine's own
    // lists cannot affect the result.
    h.env.Set("WAYPOST_SYSROOT", tree.Path("root"));
    h.env.Set("XDG_CURRENT_DESKTOP", row.desktop);
    const DesktopDefaultBrowser found = FindDesktopDefaultBrowser(h.env, h.files, h.diagnostics);
    std::string got = "none";
    // The guard is needed: without a browser the file is empty, and substr with a start past the
    // end would throw.
    if (found.browser != DesktopBrowser::kNone) {
      got =
          found.handler + " " + DesktopBrowserName(found.browser) + " at " + found.file.substr(tree.path().size() + 1);
    }
    // The lookup's own report is printed on failure and tells which file decided, or how many were
    // read.
    EXPECT_EQ(got, row.expected) << h.diagnostics.All();
  }
}

// Two lookups share one tree and one harness. Each of the three lists names a different browser,
// so the handler alone tells which folder was used.
TEST(DesktopDefaultBrowserTest, TheXdgVariablesMoveTheFolders) {
  TempDir tree;
  tree.Write("cfg/mimeapps.list", Fixture("system-epiphany.list"));
  tree.Write("home/.config/mimeapps.list", Fixture("user-firefox.list"));
  tree.Write("root/opt/share/applications/mimeapps.list", Fixture("gnome-chromium.list"));
  SourceHarness h;
  h.env.Set("HOME", tree.Path("home"));
  h.env.Set("WAYPOST_SYSROOT", tree.Path("root"));
  h.env.Set("XDG_CONFIG_HOME", tree.Path("cfg"));
  // The list in cfg decides, although ~/.config holds one too.
  EXPECT_EQ(FindDesktopDefaultBrowser(h.env, h.files, h.diagnostics).handler, "org.gnome.Epiphany.desktop");
  // XDG_CONFIG_HOME still points at cfg, now without a list. If ~/.config were read as well, the
  // next lookup would find Firefox there.
  std::filesystem::remove(tree.Path("cfg/mimeapps.list"));
  // XDG_CONFIG_HOME replaces ~/.config; XDG_DATA_DIRS is read under the root.
  h.env.Set("XDG_DATA_DIRS", "/opt/share");
  // /opt/share becomes root/opt/share/applications in the tree. The lookup keeps nothing between
  // calls, so the changed variable and the removed file count at once.
  EXPECT_EQ(FindDesktopDefaultBrowser(h.env, h.files, h.diagnostics).handler, "chromium.desktop");
}

// Covers packaged variants of each name as well as the plain ones. thunderbird.desktop guards
// against matching on the vendor rather than the browser, and the empty name is the only one that
// gives kNone.
TEST(DesktopDefaultBrowserTest, ClassifiesHandlers) {
  struct Row {
    const char* handler;
    DesktopBrowser browser;
  } rows[] = {
      {"firefox.desktop", DesktopBrowser::kFirefox},
      {"firefox-esr.desktop", DesktopBrowser::kFirefox},
      {"firefox_firefox.desktop", DesktopBrowser::kFirefox},
      {"org.mozilla.firefox.desktop", DesktopBrowser::kFirefox},
      {"chromium.desktop", DesktopBrowser::kChromium},
      {"chromium-browser.desktop", DesktopBrowser::kChromium},
      {"google-chrome-beta.desktop", DesktopBrowser::kChromium},
      {"org.chromium.Chromium.desktop", DesktopBrowser::kChromium},
      {"org.gnome.Epiphany.desktop", DesktopBrowser::kOther},
      {"thunderbird.desktop", DesktopBrowser::kOther},
      {"", DesktopBrowser::kNone},
  };
  for (const Row& row : rows) {
    // The handler itself serves as the label; for the last row it is empty.
    SCOPED_TRACE(row.handler);
    EXPECT_EQ(ClassifyBrowserHandler(row.handler), row.browser);
  }
}

}  // namespace
}  // namespace waypost
