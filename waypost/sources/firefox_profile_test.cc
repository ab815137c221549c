// Firefox's profile roots and default-profile rules, on profiles.ini files
// written as Firefox writes them.
#include "waypost/sources/firefox_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/testing/source_harness.h"

namespace waypost::sources {
namespace {

using testing::RecordingDiagnostics;
using testing::TempDir;

// Firefox 67 and later: the install's profile and an older Default=1.
constexpr const char kInstallLocked[] = R"([Profile1]
Name=default
IsRelative=1
Path=x1y2z3w4.default
Default=1

[Profile0]
Name=default-release
IsRelative=1
Path=abcd1234.default-release

[Install4F96D1932A9F858E]
Default=abcd1234.default-release
Locked=1

[General]
StartWithLastProfile=1
Version=2
)";

TEST(FirefoxProfileTest, ChoosesTheDefaultProfileAsFirefoxDoes) {
  struct Row {
    const char* label;
    const char* profilesIni;
    const char* installsIni;  // nullptr: no installs.ini
    const char* expected;     // relative to the root, "@TREE@/..." absolute, nullptr: none
    const char* reason;       // a piece of the line that says why
  };
  const Row rows[] = {
      {"the locked install beats Default=1", kInstallLocked, nullptr, "abcd1234.default-release",
       "install [Install4F96D1932A9F858E] (Locked=1)"},
      {"a locked install listed after an unlocked one wins",
       "[Install1111]\nDefault=p1.first\n\n[Install2222]\nDefault=p2.second\nLocked=1\n\n"
       "[Profile0]\nName=first\nIsRelative=1\nPath=p1.first\n\n"
       "[Profile1]\nName=second\nIsRelative=1\nPath=p2.second\n\n[General]\nVersion=2\n",
       nullptr, "p2.second", "[Install2222] (Locked=1)"},
      {"an unlocked install still beats Default=1",
       "[Install1111]\nDefault=p1.first\n\n"
       "[Profile0]\nName=first\nIsRelative=1\nPath=p1.first\n\n"
       "[Profile1]\nName=second\nIsRelative=1\nPath=p2.second\nDefault=1\n\n[General]\nVersion=2\n",
       nullptr, "p1.first", "install [Install1111]"},
      {"an install naming no profile is skipped",
       "[Install1111]\nDefault=gone.profile\nLocked=1\n\n"
       "[Profile0]\nName=default\nIsRelative=1\nPath=p0.default\nDefault=1\n\n[General]\nVersion=2\n",
       nullptr, "p0.default", "marked Default=1"},
      {"no Version: the installs of installs.ini",
       "[Profile0]\nName=default\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
       "[Profile1]\nName=default-release\nIsRelative=1\nPath=new.default-release\n\n"
       "[General]\nStartWithLastProfile=1\n",
       "[308046B0AF4A39CB]\nDefault=new.default-release\nLocked=1\n", "new.default-release", "installs.ini"},
      {"with Version, installs.ini is not read",
       "[Profile0]\nName=default\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
       "[Profile1]\nName=default-release\nIsRelative=1\nPath=new.default-release\n\n[General]\nVersion=2\n",
       "[308046B0AF4A39CB]\nDefault=new.default-release\nLocked=1\n", "old.default", "marked Default=1"},
      {"Default=1 without installs",
       "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=work\nIsRelative=1\nPath=w.work\n\n"
       "[Profile1]\nName=home\nIsRelative=1\nPath=h.home\nDefault=1\n",
       nullptr, "h.home", "[Profile1] (Name=home), marked Default=1"},
      {"the only profile besides dev-edition-default",
       "[Profile0]\nName=dev-edition-default\nIsRelative=1\nPath=d.dev-edition-default\n\n"
       "[Profile1]\nName=default\nIsRelative=1\nPath=only.default\n",
       nullptr, "only.default", "the only profile"},
      {"two profiles and no default: none",
       "[Profile0]\nName=a\nIsRelative=1\nPath=a.a\n\n[Profile1]\nName=b\nIsRelative=1\nPath=b.b\n", nullptr, nullptr,
       "names no default among 2 profiles"},
      {"an absolute Path", "[Profile0]\nName=elsewhere\nIsRelative=0\nPath=@TREE@/data/ff-profile\nDefault=1\n",
       nullptr, "@TREE@/data/ff-profile", "marked Default=1"},
      {"an install naming an absolute profile",
       "[Install1111]\nDefault=@TREE@/data/ff-profile\nLocked=1\n\n"
       "[Profile0]\nName=elsewhere\nIsRelative=0\nPath=@TREE@/data/ff-profile\n\n[General]\nVersion=2\n",
       nullptr, "@TREE@/data/ff-profile", "(Locked=1)"},
      {"IsRelative missing, Path relative", "[Profile0]\nName=default\nPath=r.default\nDefault=1\n", nullptr,
       "r.default", "Default=1"},
      {"a profile without Path does not count",
       "[Profile0]\nName=broken\nIsRelative=1\nDefault=1\n\n[Profile1]\nName=ok\nIsRelative=1\nPath=ok.ok\n", nullptr,
       "ok.ok", "[Profile0] of"},
      {"CRLF line ends, a BOM, comments and blanks",
       "\xEF\xBB\xBF; written by hand\r\n[Profile0]\r\n  Name = work \r\nIsRelative=1\r\nPath=w.work\r\n"
       "# the default\r\nDefault=1\r\n",
       nullptr, "w.work", "marked Default=1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir tree;
    const std::string root = tree.Path("home/.mozilla/firefox");
    tree.Write("home/.mozilla/firefox/profiles.ini", row.profilesIni);
    if (row.installsIni != nullptr) tree.Write("home/.mozilla/firefox/installs.ini", row.installsIni);
    RecordingDiagnostics diagnostics;
    const std::optional<std::string> folder = FindDefaultFirefoxProfile(root, LocalFileSystem(), diagnostics);
    if (row.expected == nullptr) {
      EXPECT_FALSE(folder.has_value()) << *folder;
    } else {
      std::string expected = row.expected;
      if (expected.rfind("@TREE@", 0) == 0) {
        expected = tree.path() + expected.substr(6);
      } else {
        expected = root + "/" + expected;
      }
      EXPECT_EQ(folder.value_or("(none)"), expected);
    }
    EXPECT_TRUE(diagnostics.Has(row.reason)) << diagnostics.All();
  }
}

// A profiles.ini of 1 MB, the most the reader takes, shaped to make every
// search by name count: 12000 profiles, 12000 installs that name none of
// them before the one that does, and one section of 20000 keys written again
// further down. Read in one pass it takes milliseconds; searched line by line
// it took seconds a detection.
TEST(FirefoxProfileTest, ALargeProfilesIniIsReadByName) {
  constexpr int kProfiles = 12000;
  std::string ini = "[General]\nVersion=2\n";
  for (int i = 0; i < kProfiles; ++i) {
    ini += "[Profile" + std::to_string(i) + "]\nName=p" + std::to_string(i) + "\nPath=p" + std::to_string(i) + "\n";
  }
  for (int i = 0; i < kProfiles; ++i)
    ini += "[Install" + std::to_string(i) + "]\nDefault=gone" + std::to_string(i) + "\n";
  ini += "[InstallLast]\nDefault=p" + std::to_string(kProfiles - 1) + "\n";
  ini += "[Profile0]\nName=again\n";
  for (int i = 0; i < 20000; ++i) ini += "K" + std::to_string(i) + "=v\n";
  ASSERT_LT(ini.size(), size_t{1} << 20);

  // A section written twice is one section; its first value of a key wins.
  const std::vector<MozIniSection> sections = ParseMozIni(ini);
  ASSERT_EQ(sections.size(), size_t{1 + 2 * kProfiles + 1});
  EXPECT_EQ(sections[1].name, "Profile0");
  ASSERT_NE(sections[1].Get("Name"), nullptr);
  EXPECT_EQ(*sections[1].Get("Name"), "p0");
  ASSERT_NE(sections[1].Get("K19999"), nullptr);
  EXPECT_EQ(sections[1].values.size(), size_t{2 + 20000});

  TempDir tree;
  tree.Write("root/profiles.ini", ini);
  RecordingDiagnostics diagnostics;
  EXPECT_EQ(FindDefaultFirefoxProfile(tree.Path("root"), LocalFileSystem(), diagnostics).value_or("(none)"),
            tree.Path("root/p" + std::to_string(kProfiles - 1)));
  EXPECT_TRUE(diagnostics.Has("[Install11999] Default=gone11999 names no profile")) << diagnostics.All();
  EXPECT_TRUE(diagnostics.Has("install [InstallLast]")) << diagnostics.All();
}

TEST(FirefoxProfileTest, MissingProfilesIniSaysSo) {
  TempDir tree;
  tree.Folder("home/.mozilla/firefox");
  RecordingDiagnostics diagnostics;
  EXPECT_FALSE(FindDefaultFirefoxProfile(tree.Path("home/.mozilla/firefox"), LocalFileSystem(), diagnostics));
  EXPECT_TRUE(diagnostics.Has("cannot read " + tree.Path("home/.mozilla/firefox/profiles.ini"))) << diagnostics.All();
}

TEST(FirefoxProfileTest, FindsTheRootOfTheDefaultBrowser) {
  struct Row {
    const char* label;
    std::vector<std::string> folders;  // below the fake home
    const char* xdgConfigHome;         // relative to the tree, nullptr: unset
    const char* desktopEntry;
    const char* expected;  // below the fake home ("" = none)
  };
  const Row rows[] = {
      {"legacy only", {".mozilla/firefox"}, nullptr, "", ".mozilla/firefox"},
      {"XDG default", {".config/mozilla/firefox"}, nullptr, "firefox.desktop", ".config/mozilla/firefox"},
      {"XDG_CONFIG_HOME", {"cfg/mozilla/firefox"}, "home/cfg", "", "cfg/mozilla/firefox"},
      {"legacy beats XDG while it exists",
       {".mozilla/firefox", ".config/mozilla/firefox"},
       nullptr,
       "",
       ".mozilla/firefox"},
      {"the Snap entry picks the Snap root",
       {".mozilla/firefox", "snap/firefox/common/.mozilla/firefox"},
       nullptr,
       "firefox_firefox.desktop",
       "snap/firefox/common/.mozilla/firefox"},
      {"the Flatpak entry picks the Flatpak root",
       {".mozilla/firefox", "snap/firefox/common/.mozilla/firefox", ".var/app/org.mozilla.firefox/.mozilla/firefox"},
       nullptr,
       "org.mozilla.firefox.desktop",
       ".var/app/org.mozilla.firefox/.mozilla/firefox"},
      {"a native entry picks the native root",
       {".mozilla/firefox", "snap/firefox/common/.mozilla/firefox"},
       nullptr,
       "firefox-esr.desktop",
       ".mozilla/firefox"},
      {"no entry: the first",
       {"snap/firefox/common/.mozilla/firefox", ".var/app/org.mozilla.firefox/.mozilla/firefox"},
       nullptr,
       "",
       "snap/firefox/common/.mozilla/firefox"},
      {"the entry's root is missing: the first",
       {".var/app/org.mozilla.firefox/.mozilla/firefox", ".mozilla/firefox"},
       nullptr,
       "firefox_firefox.desktop",
       ".mozilla/firefox"},
      {"nothing", {}, nullptr, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir tree;
    tree.Folder("home");
    for (const std::string& folder : row.folders) tree.Folder("home/" + folder);
    MapEnvironment env;
    env.Set("HOME", tree.Path("home"));
    if (row.xdgConfigHome != nullptr) env.Set("XDG_CONFIG_HOME", tree.Path(row.xdgConfigHome));
    RecordingDiagnostics diagnostics;
    const std::optional<FirefoxRoot> root =
        ChooseFirefoxRoot(FindFirefoxRoots(env, LocalFileSystem()), row.desktopEntry, diagnostics);
    EXPECT_EQ(root ? root->path : "", *row.expected == '\0' ? "" : tree.Path("home/" + std::string(row.expected)))
        << diagnostics.All();
  }
}

TEST(FirefoxProfileTest, AProfileChosenByHandNeedsNoProfilesIni) {
  TempDir tree;
  MapEnvironment env;
  env.Set("HOME", tree.Path("home"));
  RecordingDiagnostics diagnostics;
  const std::optional<FirefoxProfile> profile =
      LocateFirefoxProfile(env, LocalFileSystem(), diagnostics, "", tree.Path("home/snap/firefox/common/p"));
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(profile->folder, tree.Path("home/snap/firefox/common/p"));
  EXPECT_EQ(profile->install, FirefoxInstall::kSnap);
  EXPECT_TRUE(diagnostics.Has("chosen by hand"));
}

TEST(FirefoxProfileTest, LocatesRootAndProfileTogether) {
  TempDir tree;
  tree.Write("home/snap/firefox/common/.mozilla/firefox/profiles.ini", kInstallLocked);
  tree.Write("home/.mozilla/firefox/profiles.ini", "[Profile0]\nName=x\nIsRelative=1\nPath=native.x\n");
  MapEnvironment env;
  env.Set("HOME", tree.Path("home"));
  RecordingDiagnostics diagnostics;
  const std::optional<FirefoxProfile> profile =
      LocateFirefoxProfile(env, LocalFileSystem(), diagnostics, "firefox_firefox.desktop", "");
  ASSERT_TRUE(profile.has_value()) << diagnostics.All();
  EXPECT_EQ(profile->install, FirefoxInstall::kSnap);
  EXPECT_EQ(profile->folder, tree.Path("home/snap/firefox/common/.mozilla/firefox/abcd1234.default-release"));
}

}  // namespace
}  // namespace waypost::sources
