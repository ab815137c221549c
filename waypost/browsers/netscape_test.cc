// Netscape Navigator's reader: the registry that locates prefs.js (under a
// Wine prefix, as Navigator runs on Linux), the proxy types, the kept values.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "waypost/browsers/netscape.h"
#include "waypost/testing/fake_download.h"
#include "waypost/testing/detector_harness.h"
#include "waypost/testing/temp_dir.h"

namespace waypost {
namespace {

using testing::Answer;
using testing::DetectorHarness;
using testing::TestData;
using testing::Www;

// Registry keys that lead the reader to prefs.js. InstallNavigator fills them, a detection follows
// them from user to version to install folder, and the path found is mapped into the Wine prefix.
// The tests then compare the answer, the log lines, or the values the Netscape source keeps.
// Scripts come from the shared Downloads() state, which ServeScripts resets.
constexpr const char kBiff[] = "Software\\Netscape\\Netscape Navigator\\biff";
constexpr const char kNavigator[] = "SOFTWARE\\Netscape\\Netscape Navigator";
// The reader builds this key from the CurrentVersion value and "\Main", so "4.8 (en)" here must
// match the version that InstallNavigator stores. Change one without the other and the install
// folder is not found.
constexpr const char kMain[] = "SOFTWARE\\Netscape\\Netscape Navigator\\4.8 (en)\\Main";
// The reader cuts the last part, "Program", and adds "Users" to what is left, so the profiles are
// looked for beside this folder.
constexpr const char kProgramFolder[] = "C:\\Program Files\\Netscape\\Communicator\\Program";

std::string WinePrefix() { return TestData("browsers") + "/netscape/wine"; }
// What the reader makes of kProgramFolder under this prefix: the drive letter in lower case below
// dosdevices, and the backslashes turned into slashes.
std::string UsersFolder() { return WinePrefix() + "/dosdevices/c:/Program Files/Netscape/Communicator/Users"; }

// The test web server's scripts, fetched through the fake download callback.
void ServeScripts() {
  // Downloads() is shared by the tests, so files and recorded calls of earlier cases must go
  // before the calls are counted. missing.pac is not served, which makes the auto-missing profile
  // fail.
  waypost::testing::Downloads() = {};
  waypost::testing::Downloads().files["http://wpad.corp.lan/proxy.pac"] = Www("proxy.pac");
  // A scheme in capitals is no reason to add another.
  waypost::testing::Downloads().files["HTTP://wpad.corp.lan/socks.pac"] = Www("socks.pac");
}

// Navigator 4.8 installed for `user`, its prefs.js under the test's Wine prefix.
void InstallNavigator(DetectorHarness& h, const char* user, const char* installDir = kProgramFolder) {
  h.MakeDefaultBrowser('N');
  // Without this the drive path would be mapped below $HOME/.wine, or left as a Windows path if
  // HOME is unset too, and the test data would not be found.
  h.env->Set("WINEPREFIX", WinePrefix());
  // The user name is also the folder name under Users, so it selects the prefs.js of the case.
  h.registry->SetString(RegistryRoot::kCurrentUser, kBiff, "CurrentUser", user);
  h.registry->SetString(RegistryRoot::kLocalMachine, kNavigator, "CurrentVersion", "4.8 (en)");
  h.registry->SetString(RegistryRoot::kLocalMachine, kMain, "Install Directory", installDir);
}

// Covers the branches on the first character of the type. If prefs.js or the type cannot be read,
// the type stays null and counts as direct, so no-such-user expects 1 where Mozilla's reader
// expects 0 for a missing profile.
TEST(NetscapeTest, AnswersFromTheProxyType) {
  struct Row {
    const char* user;  // the profile, one per case
    const char* url;
    int hostSize;
    // Return value, host, port. 1 with an empty host is direct, 0 is undetermined, and below zero
    // is an error: -1 for the configuration, -2 for a script that could not be fetched.
    Answer expected;
  };
  // Two port cases are easy to mix up. A missing port makes the manual setting direct (1), while a
  // port that is present but fails to parse makes it undetermined (0).
  const Row rows[] = {
      {"direct-0", "http://www.example.com/", 1023, {1, "", 0}},
      {"direct-3", "http://www.example.com/", 1023, {1, "", 0}},
      {"no-type", "http://www.example.com/", 1023, {1, "", 0}},
      {"no-such-user", "http://www.example.com/", 1023, {1, "", 0}},
      {"manual", "http://www.example.com/", 1023, {1, "proxy.corp.lan", 8080}},
      {"manual", "https://www.example.com/", 1023, {1, "secure-proxy.corp.lan", 8443}},
      {"manual", "HTTPS://WWW.EXAMPLE.COM/", 1023, {1, "secure-proxy.corp.lan", 8443}},
      {"manual", "http://www.example.com/", 4, {1, "prox", 8080}},
      // no_proxies_on ".corp.lan, localhost" through _useProxy.
      {"manual", "http://intranet.corp.lan/", 1023, {1, "", 0}},
      {"manual", "http://localhost:8080/x", 1023, {1, "", 0}},
      {"manual", "http://server", 1023, {1, "proxy.corp.lan", 8080}},
      // No fallback from the secure pair; no default port.
      {"manual-plain-only", "https://www.example.com/", 1023, {1, "", 0}},
      {"manual-plain-only", "http://www.example.com/", 1023, {1, "proxy.corp.lan", 8080}},
      {"manual-no-port", "http://www.example.com/", 1023, {1, "", 0}},
      // A port that is no TCP port is not understood: never 0, never wrapped.
      {"manual-bad-port", "http://www.example.com/", 1023, {0, "", 0}},
      {"manual-wrapping-port", "http://www.example.com/", 1023, {0, "", 0}},
      // Only the first character of the type counts.
      {"type-10", "http://www.example.com/", 1023, {1, "proxy.corp.lan", 8080}},
      {"type-4", "http://www.example.com/", 1023, {-1, "", 0}},
      // A script type without a script.
      {"auto-no-url", "http://www.example.com/", 1023, {-1, "", 0}},
      {"auto-empty-url", "http://www.example.com/", 1023, {-1, "", 0}},
      // A script URL, completed with http:// when it has no scheme.
      {"auto", "http://www.example.com/", 1023, {1, "proxy.corp.lan", 8080}},
      {"auto", "https://www.example.com/", 1023, {1, "secure-proxy.corp.lan", 8443}},
      {"auto", "http://intranet.corp.lan/", 1023, {1, "", 0}},
      {"auto-missing", "http://www.example.com/", 1023, {-2, "", 0}},
      {"auto-socks", "http://www.example.com/", 1023, {0, "", 0}},  // undetermined, not direct
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.user) + " " + row.url);
    ServeScripts();
    // A new detector for each row is essential: the source looks up the path of prefs.js once and
    // keeps it, so a shared detector would read the first user's file for all the rows.
    DetectorHarness h(waypost::testing::FakeDownload);
    InstallNavigator(h, row.user);
    EXPECT_EQ(h.Detect(row.url, row.hostSize), row.expected);
  }
}

// Compares the complete log of one detection, so the order and the number of the messages count as
// well as their text.
TEST(NetscapeTest, ReportsEachStep) {
  const std::string prefs = UsersFolder() + "/";
  struct Row {
    const char* label;
    const char* user;  // null: no Navigator in the registry
    const char* url;
    std::vector<std::string> lines;  // between the browser line and the closing line
    const char* done;
  };
  // The excluded row has no lines of its own, because host and port are released before the
  // "Manual proxy settings" message would be sent. The port 83616 is logged as written; cut to 16
  // bits it would become 83616 - 65536 = 18080, a valid port that was never configured.
  const Row rows[] = {
      {"manual", "manual", "http://www.example.com/",
       {"Manual proxy settings: host=proxy.corp.lan, port=8080"},
       "GetProxy done:  proxy='proxy.corp.lan', port=8080,  retval=1"},
      {"excluded", "manual", "http://intranet.corp.lan/", {}, "GetProxy done:  proxy='', port=0,  retval=1"},
      {"no registry", nullptr, "http://www.example.com/",
       {"GetNetscapeSetting: Couldn't detect user.", "Direct connection detected."},
       "GetProxy done:  proxy='', port=0,  retval=1"},
      {"no prefs.js", "no-such-user", "http://www.example.com/",
       {"GetNetscapeSetting: Couldn't open prefs file '" + prefs + "no-such-user/prefs.js'.",
        "Direct connection detected."},
       "GetProxy done:  proxy='', port=0,  retval=1"},
      {"folder named prefs.js", "prefs-folder", "http://www.example.com/",
       {"GetNetscapeSetting: Couldn't open prefs file '" + prefs + "prefs-folder/prefs.js'.",
        "Direct connection detected."},
       "GetProxy done:  proxy='', port=0,  retval=1"},
      {"port that would wrap", "manual-wrapping-port", "http://www.example.com/",
       {"Manual proxy settings: host=proxy.corp.lan, port=83616", "Manual proxy port not understood: '83616'"},
       "GetProxy done:  proxy='', port=0,  retval=0"},
      {"unknown type", "type-4", "http://www.example.com/", {"Unknown netscape proxy type 4"},
       "GetProxy done:  proxy='', port=0,  retval=-1"},
      {"script type without url", "auto-no-url", "http://www.example.com/",
       {"invalid ns_proxy_autoconfig: (null)", "GetProxyFromPAC returned -1, 'Configuration Error (-1)'"},
       "GetProxy done:  proxy='', port=0,  retval=-1"},
      {"script type with empty url", "auto-empty-url", "http://www.example.com/",
       {"invalid ns_proxy_autoconfig: ", "GetProxyFromPAC returned -1, 'Configuration Error (-1)'"},
       "GetProxy done:  proxy='', port=0,  retval=-1"},
      {"script", "auto", "http://www.example.com/",
       {"Adding http:// prefix to pac url", "pac url: http://wpad.corp.lan/proxy.pac",
        "GetProxyFromPAC succeeded.  proxy=proxy.corp.lan, port=8080."},
       "GetProxy done:  proxy='proxy.corp.lan', port=8080,  retval=1"},
      {"script that cannot be fetched, three tries", "auto-missing", "http://www.example.com/",
       {"pac url: http://wpad.corp.lan/missing.pac", "Unable to download pac file, 404 Not Found",
        "Unable to download pac file, 404 Not Found", "Unable to download pac file, 404 Not Found",
        "GetProxyFromPAC returned -2, 'Failed to download configuration file (-2)'"},
       "GetProxy done:  proxy='', port=0,  retval=-2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ServeScripts();
    DetectorHarness h(waypost::testing::FakeDownload);
    // Set here as well as in InstallNavigator, because the row without a user skips that call and
    // must still reach the Netscape source.
    h.MakeDefaultBrowser('N');
    if (row.user != nullptr) InstallNavigator(h, row.user);
    h.Detect(row.url);
    // The two lines that open each log; the row's own lines and the closing line follow.
    std::vector<std::string> expected = {std::string("GetProxy: Detecting proxy for '") + row.url,
                                         "Default browser = Netscape"};
    expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    expected.push_back(row.done);
    EXPECT_EQ(h.Lines(), expected);
  }
}

// Removes the values one after the other. A missing user or version ends the lookup at once, while
// a missing install folder goes on to the check for an empty path and so logs two lines. In these
// cases the type stays unread, and the answer is direct.
TEST(NetscapeTest, ReportsEachMissingRegistryValue) {
  DetectorHarness h;
  InstallNavigator(h, "manual");
  h.registry->DeleteValue(RegistryRoot::kLocalMachine, kMain, "Install Directory");
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "", 0}));
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "GetProxy: Detecting proxy for 'http://www.example.com/",
                           "Default browser = Netscape",
                           "GetNetscapeSetting: Couldn't locate install directory.",
                           "GetNetscapeSetting: Couldn't locate prefs file.",
                           "Direct connection detected.",
                           "GetProxy done:  proxy='', port=0,  retval=1",
                       }));

  // The same detector can be used again because the first detection found no path. With
  // ns_prefs_path still empty the registry is read anew; after a success, this deletion would go
  // unnoticed.
  h.registry->DeleteValue(RegistryRoot::kLocalMachine, kNavigator, "CurrentVersion");
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "", 0}));
  const std::vector<std::string> lines = h.Lines();
  // Guards the index below; ASSERT stops the test where EXPECT would go on.
  ASSERT_GT(lines.size(), 2u);
  // The install folder is still missing too, but the version is read first and its absence ends
  // the lookup.
  EXPECT_EQ(lines[2], "GetNetscapeSetting: Couldn't detect Netscape version.");

  // The machine-wide user name serves when the user's own is missing.
  DetectorHarness machine;
  InstallNavigator(machine, "manual");
  // The machine-wide key is read only when this value is absent, so it has to go for the fallback
  // to be tried.
  machine.registry->DeleteValue(RegistryRoot::kCurrentUser, kBiff, "CurrentUser");
  machine.registry->SetString(RegistryRoot::kLocalMachine, "Software\\Netscape\\Netscape Navigator\\Users",
                              "CurrentUser", "manual");
  EXPECT_EQ(machine.Detect("http://www.example.com/"), (Answer{1, "proxy.corp.lan", 8080}));
}

// Where prefs.js is looked for: beside the program folder, a Windows path
// mapped into the Wine prefix.
TEST(NetscapeTest, FindsPrefsBesideTheProgramFolder) {
  // Does not start with a drive letter, so the reader must leave it out of the mapping even though
  // WINEPREFIX is set.
  const std::string tree = WinePrefix() + "/drive_c/Program Files/Netscape/Communicator";
  struct Row {
    const char* label;
    // A string rather than a pointer, as one row builds its folder from tree at run time.
    std::string installDir;
    const char* winePrefix;  // null: unset
    const char* home;        // null: unset
    std::string prefsPath;
  };
  // Two rows test the cut at the last separator. "C:\netscape.exe" leaves "C:", which still counts
  // as a drive and maps to dosdevices/c:. "Program" has no separator, so nothing is cut, and the
  // result stays a relative path.
  const Row rows[] = {
      {"wine prefix", kProgramFolder, "/srv/wine", "/home/u",
       "/srv/wine/dosdevices/c:/Program Files/Netscape/Communicator/Users/manual/prefs.js"},
      {"default prefix", kProgramFolder, nullptr, "/home/u",
       "/home/u/.wine/dosdevices/c:/Program Files/Netscape/Communicator/Users/manual/prefs.js"},
      {"empty prefix counts as unset", kProgramFolder, "", "/home/u",
       "/home/u/.wine/dosdevices/c:/Program Files/Netscape/Communicator/Users/manual/prefs.js"},
      {"no prefix at all", kProgramFolder, nullptr, nullptr,
       "C:\\Program Files\\Netscape\\Communicator/Users/manual/prefs.js"},
      {"other drive, forward slashes", "D:/Apps/Netscape/Program", "/srv/wine", nullptr,
       "/srv/wine/dosdevices/d:/Apps/Netscape/Users/manual/prefs.js"},
      {"drive root", "C:\\netscape.exe", "/srv/wine", nullptr, "/srv/wine/dosdevices/c:/Users/manual/prefs.js"},
      {"linux path", tree + "/Program", "/srv/wine", nullptr, tree + "/Users/manual/prefs.js"},
      {"no separator", "Program", "/srv/wine", nullptr, "Program/Users/manual/prefs.js"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DetectorHarness h;
    InstallNavigator(h, "manual", row.installDir.c_str());
    // InstallNavigator has just set the prefix to the test data, so it is removed after that call,
    // and the row alone decides what the reader sees.
    h.env->Unset("WINEPREFIX");
    if (row.winePrefix != nullptr) h.env->Set("WINEPREFIX", row.winePrefix);
    // The row without any prefix depends on HOME being unset in a new harness; otherwise its path
    // would be mapped below .wine.
    if (row.home != nullptr) h.env->Set("HOME", row.home);
    h.Detect("http://www.example.com/");
    // The path is stored before the file is opened and stays when the open fails, so these files
    // need not exist.
    EXPECT_EQ(waypost::NetscapeOf(*h.detector).ns_prefs_path, row.prefsPath);
  }
}

// The path is found once per detector; the values live until the next
// detection; the kept script download is forgotten at each detection.
TEST(NetscapeTest, KeepsThePathAndTheLastValues) {
  // One detector serves the whole test, since the subject is what remains from one detection to
  // the next.
  DetectorHarness h;
  InstallNavigator(h, "manual");
  EXPECT_EQ(h.Detect("https://www.example.com/"), (Answer{1, "secure-proxy.corp.lan", 8443}));
  EXPECT_STREQ(waypost::NetscapeOf(*h.detector).ns_proxy_type, "1");
  EXPECT_STREQ(waypost::NetscapeOf(*h.detector).ns_proxy_host, "secure-proxy.corp.lan");
  EXPECT_STREQ(waypost::NetscapeOf(*h.detector).ns_proxy_port, "8443");
  // The script address is read for type 2 only, and each detection first releases the four values,
  // so a manual setting leaves it null.
  EXPECT_EQ(waypost::NetscapeOf(*h.detector).ns_proxy_autoconfig, nullptr);

  // Another user in the registry changes nothing for this detector.
  h.registry->SetString(RegistryRoot::kCurrentUser, kBiff, "CurrentUser", "type-4");
  EXPECT_EQ(h.Detect("http://intranet.corp.lan/"), (Answer{1, "", 0}));
  // Shows that prefs.js was not looked up again: the type-4 user's file would give "4" here and
  // the answer -1.
  EXPECT_STREQ(waypost::NetscapeOf(*h.detector).ns_proxy_type, "1");
  EXPECT_EQ(waypost::NetscapeOf(*h.detector).ns_proxy_host, nullptr);  // excluded: released
  EXPECT_EQ(waypost::NetscapeOf(*h.detector).ns_proxy_port, nullptr);

  waypost::testing::TempDir scratch;
  // Stands for a script kept from an earlier download. It would answer DIRECT, so the proxy
  // expected below can only come from the manual setting.
  const std::string copy = scratch.Write("nsPacAbc123", "function FindProxyForURL(u, h) { return \"DIRECT\"; }\n");
  // The path and the address are set by hand, which puts the detector in the state of having a
  // kept script without any download.
  h.detector->pac_copy_path = copy;
  h.detector->pac_url = "http://wpad.corp.lan/proxy.pac";
  // The kept script is dropped before the type is read, so this happens even with a manual setting
  // that uses no script.
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "proxy.corp.lan", 8080}));
  // Forgetting covers the file on disk as well as the two members checked next.
  EXPECT_TRUE(scratch.Entries().empty());
  EXPECT_EQ(h.detector->pac_copy_path, "");
  EXPECT_EQ(h.detector->pac_url, "");
}

// A script is asked until it answers, three times at most, and fetched afresh
// at every detection.
TEST(NetscapeTest, AsksTheScriptUpToThreeTimes) {
  ServeScripts();
  // The first two fetches fail; the third finds the script.
  waypost::testing::Downloads().files.erase("http://wpad.corp.lan/proxy.pac");
  // Runs during each fake download. The script must appear while the third call is in progress, so
  // this depends on the call being recorded before the hook runs and on the file being looked up
  // after it.
  waypost::testing::Downloads().during_call = [](const char*) {
    if (waypost::testing::Downloads().calls.size() == 3) {
      waypost::testing::Downloads().files["http://wpad.corp.lan/proxy.pac"] = Www("proxy.pac");
    }
  };
  DetectorHarness h(waypost::testing::FakeDownload);
  InstallNavigator(h, "auto");
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "proxy.corp.lan", 8080}));
  // Three is the most calls the reader allows; with one failure more, the answer would be a
  // download error.
  EXPECT_EQ(waypost::testing::Downloads().calls.size(), 3u);

  // The next detection forgets the kept download and fetches again.
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "proxy.corp.lan", 8080}));
  // The count goes from 3 to 4 and not to 6, because the file is now served and the first try
  // succeeds. A kept script would have left it at 3.
  EXPECT_EQ(waypost::testing::Downloads().calls.size(), 4u);
  waypost::testing::Downloads().during_call = nullptr;

  // A script that answers with nothing usable is asked three times, fetched once.
  ServeScripts();
  // A new detector, because the first one holds the path of the auto user's prefs.js and would not
  // see another user.
  DetectorHarness socks(waypost::testing::FakeDownload);
  InstallNavigator(socks, "auto-socks");
  EXPECT_EQ(socks.Detect("http://www.example.com/"), (Answer{0, "", 0}));
  // A single fetch despite the repeated questions: the script is forgotten at the start of a
  // detection, not between its tries.
  EXPECT_EQ(waypost::testing::Downloads().calls, (std::vector<std::string>{"HTTP://wpad.corp.lan/socks.pac"}));
  EXPECT_STREQ(waypost::NetscapeOf(*socks.detector).ns_proxy_autoconfig, "HTTP://wpad.corp.lan/socks.pac");
}

}  // namespace
}  // namespace waypost
