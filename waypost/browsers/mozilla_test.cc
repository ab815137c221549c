// Mozilla's reader: the profiles folder, the exclusion list before the type,
// the secure fallback, and the status line sent last.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "waypost/testing/fake_download.h"
#include "waypost/testing/detector_harness.h"

namespace waypost {
namespace {

using testing::Answer;
using testing::DetectorHarness;
using testing::TestData;
using testing::Www;

// Root of the test's home folders. UseProfile sets HOME to it, and the reader is expected to find
// a profile's settings at .mozilla/<profile>/x4k2j9qa.slt/prefs.js below it. The tests pick a
// profile, run one detection through a harness, and compare either the answer or the log lines;
// scripts come from the shared Downloads() state that ServeScripts fills.
std::string Home() { return TestData("browsers") + "/mozilla/home"; }

// The test web server's files, fetched through the fake download callback.
void ServeScripts() {
  // Downloads() is shared by the tests, so the reset drops the files and the recorded calls of
  // earlier cases; the call counts below depend on that. missing.pac is left out, which gives the
  // auto-missing profile its 404.
  waypost::testing::Downloads() = {};
  waypost::testing::Downloads().files["http://wpad.corp.lan/proxy.pac"] = Www("proxy.pac");
  // Needed by the auto-ins row, which expects the same secure proxy that the auto row gets from
  // proxy.pac.
  waypost::testing::Downloads().files["http://wpad.corp.lan/corp.ins"] = Www("corp.ins");
}

// Mozilla the default browser, the profile `profile` below $HOME/.mozilla.
void UseProfile(DetectorHarness& h, const char* profile) {
  h.MakeDefaultBrowser('M');
  h.env->Set("HOME", Home());
  // This variable picks the profile, so a row's profile name is also the name of its folder in the
  // test data.
  h.env->Set("PROXY_BROWSER_USERNAME", profile);
}

// The table separates three outcomes that all leave the host empty: 1 is a known direct
// connection, 0 is undetermined, and a negative value is a failure. A profile without a type is
// direct, while a profile that does not exist is undetermined.
TEST(MozillaTest, AnswersFromTheProxyType) {
  struct Row {
    const char* profile;
    const char* url;
    // Longest host the caller accepts: with 4, proxy.corp.lan is cut to "prox" while port 3128
    // stays whole. 1023 leaves the hosts in this table uncut.
    int hostSize;
    // Return value, host, port. An undetermined answer can still carry a host: manual-no-port
    // expects 0 together with proxy.corp.lan.
    Answer expected;
  };
  const Row rows[] = {
      {"no-type", "http://www.example.com/", 1023, {1, "", 0}},
      {"type-0", "http://www.example.com/", 1023, {1, "", 0}},
      {"type-4", "http://www.example.com/", 1023, {1, "", 0}},
      {"no-such-profile", "http://www.example.com/", 1023, {0, "", 0}},
      {"manual", "http://www.example.com/", 1023, {1, "proxy.corp.lan", 3128}},
      {"manual", "https://www.example.com/", 1023, {1, "secure-proxy.corp.lan", 8443}},
      {"manual", "HTTPS://WWW.EXAMPLE.COM/", 1023, {1, "secure-proxy.corp.lan", 8443}},
      {"manual", "http://www.example.com/", 4, {1, "prox", 3128}},
      // no_proxies_on "localhost, 127.0.0.1, .corp.lan" through the exclusion list.
      {"manual", "http://intranet.corp.lan/", 1023, {1, "", 0}},
      {"manual", "http://127.0.0.1:8080/", 1023, {1, "", 0}},
      // A secure destination falls back to the plain pair, value by value.
      {"manual-plain-only", "https://www.example.com/", 1023, {1, "proxy.corp.lan", 3128}},
      {"manual-ssl-host-only", "https://www.example.com/", 1023, {1, "secure-proxy.corp.lan", 3128}},
      // Without a host or a port the setting stays undetermined.
      {"manual-no-port", "http://www.example.com/", 1023, {0, "proxy.corp.lan", 0}},
      {"manual-no-host", "http://www.example.com/", 1023, {0, "", 0}},
      // A port that is no TCP port is not understood, never wrapped.
      {"manual-wrapping-port", "http://www.example.com/", 1023, {0, "proxy.corp.lan", 0}},
      // A folder named prefs.js cannot be opened: undetermined, not "direct".
      {"prefs-folder", "http://www.example.com/", 1023, {0, "", 0}},
      // An exclusion list of two kilobytes is read whole.
      {"long-exclusions", "http://build.corp.lan/", 1023, {1, "", 0}},
      {"long-exclusions", "http://www.branch79.corp.example/", 1023, {1, "", 0}},
      {"long-exclusions", "http://www.example.com/", 1023, {1, "proxy.corp.lan", 3128}},
      // The exclusion list applies to every type.
      {"auto-bypassed", "http://wpad.corp.lan/", 1023, {1, "", 0}},
      {"auto-no-url", "http://www.example.com/", 1023, {0, "", 0}},
      {"auto-empty-url", "http://www.example.com/", 1023, {0, "", 0}},
      // The script answers, one call; an .ins file is followed to its script.
      {"auto", "http://www.example.com/", 1023, {1, "proxy.corp.lan", 8080}},
      {"auto", "https://www.example.com/", 1023, {1, "secure-proxy.corp.lan", 8443}},
      {"auto", "http://intranet/", 1023, {1, "", 0}},
      {"auto-ins", "https://www.example.com/", 1023, {1, "secure-proxy.corp.lan", 8443}},
      {"auto-missing", "http://www.example.com/", 1023, {-2, "", 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.profile) + " " + row.url);
    ServeScripts();
    // A new detector for each row, because Mozilla's source keeps a fetched script between
    // detections. With a shared one, a row could be answered from the script of the row before it.
    DetectorHarness h(waypost::testing::FakeDownload);
    UseProfile(h, row.profile);
    EXPECT_EQ(h.Detect(row.url, row.hostSize), row.expected);
  }
}

// Compares the complete log, so a missing, extra or reordered line fails. The type line comes
// right before the closing line, after the script's own messages. The excluded destination is the
// exception: it logs the matching entry and a second folder check, but no type line.
TEST(MozillaTest, SendsTheTypeLast) {
  const std::string folder = Home() + "/.mozilla";
  struct Row {
    const char* profile;
    const char* url;
    std::vector<std::string> lines;  // after the profile search; "$F" is the profiles folder
    // The closing line. Its retval, proxy and port are the three values that the table above holds
    // in an Answer.
    const char* done;
  };
  const Row rows[] = {
      {"manual", "http://www.example.com/", {"Proxy Type: manual proxy"},
       "GetProxy done:  proxy='proxy.corp.lan', port=3128,  retval=1"},
      {"manual", "http://build.corp.lan/",
       {"Proxy bypassed because server matches exclusion list: '.corp.lan'", "DetectMozillaSettings: checking $F"},
       "GetProxy done:  proxy='', port=0,  retval=1"},
      {"no-type", "http://www.example.com/", {"Proxy Type: direct connection"},
       "GetProxy done:  proxy='', port=0,  retval=1"},
      {"type-4", "http://www.example.com/", {"unknow case: attempt direct connection"},
       "GetProxy done:  proxy='', port=0,  retval=1"},
      {"manual-no-port", "http://www.example.com/", {"Proxy Type: manual proxy"},
       "GetProxy done:  proxy='proxy.corp.lan', port=0,  retval=0"},
      {"auto-no-url", "http://www.example.com/", {"Proxy Type: proxy auto configuration (pac, ins)"},
       "GetProxy done:  proxy='', port=0,  retval=0"},
      {"auto", "http://www.example.com/",
       {"pac url: http://wpad.corp.lan/proxy.pac", "GetProxyFromPAC succeeded.  proxy=proxy.corp.lan, port=8080.",
        "Proxy Type: proxy auto configuration (pac, ins)"},
       "GetProxy done:  proxy='proxy.corp.lan', port=8080,  retval=1"},
      {"auto-missing", "http://www.example.com/",
       {"pac url: http://wpad.corp.lan/missing.pac", "Unable to download pac file, 404 Not Found",
        "GetProxyFromPAC returned -2", "Proxy Type: proxy auto configuration (pac, ins)"},
       "GetProxy done:  proxy='', port=0,  retval=-2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.profile) + " " + row.url);
    ServeScripts();
    DetectorHarness h(waypost::testing::FakeDownload);
    UseProfile(h, row.profile);
    // The answer is not compared here, as the closing line in the log repeats it.
    h.Detect(row.url);
    // The .slt folder has the same name in each profile used here; a profile added to this table
    // needs that name too, or the expected path is wrong.
    const std::string prefs = folder + "/" + row.profile + "/x4k2j9qa.slt/prefs.js";
    // These six lines open the log of each row, the excluded one included: prefs.js is found and
    // read before the exclusion list or the type can decide.
    std::vector<std::string> expected = {
        std::string("GetProxy: Detecting proxy for '") + row.url,
        "Default browser = Mozilla",
        "DetectMozillaSettings: checking " + folder,
        "GetFileInfo: found prefs.js at " + prefs,
        "GetPrefsFilePath: Using " + prefs,
        "GetPrefsFilePath: Extracting values from prefs.js",
    };
    // Taken by value, since the table is const and the placeholder is replaced in the copy.
    for (std::string line : row.lines) {
      // The profiles folder is known only at run time, so the table writes "$F" for it. The 2 is
      // the length of that placeholder, and one occurrence in a line is replaced.
      if (size_t at = line.find("$F"); at != std::string::npos) line.replace(at, 2, folder);
      expected.push_back(line);
    }
    expected.push_back(row.done);
    EXPECT_EQ(h.Lines(), expected);
  }
}

// Three homes, each with its own detector. No download callback is needed, as none of them gets as
// far as a script.
TEST(MozillaTest, FindsTheProfilesFolder) {
  // A Windows-style home: HOMEDRIVE and HOMEPATH, either alone enough.
  DetectorHarness windows;
  windows.MakeDefaultBrowser('M');
  // HOME is set to a usable home on purpose: the folder expected below lies under winhome, which
  // shows that HOMEPATH goes before HOME.
  windows.env->Set("HOME", Home());
  windows.env->Set("HOMEPATH", TestData("browsers") + "/mozilla/winhome");
  // Here USERNAME selects the profile, without PROXY_BROWSER_USERNAME.
  windows.env->Set("USERNAME", "user1");
  EXPECT_EQ(windows.Detect("http://www.example.com/"), (Answer{1, "proxy.corp.lan", 80}));
  const std::vector<std::string> windowsLines = windows.Lines();
  // ASSERT ends the test here if the log is too short; EXPECT would go on and read past the end at
  // index 2.
  ASSERT_GT(windowsLines.size(), 2u);
  EXPECT_EQ(windowsLines[2], "DetectMozillaSettings: checking " + TestData("browsers") +
                                 "/mozilla/winhome/Application Data/Mozilla/Profiles");

  // The drive and the path are joined as they stand.
  DetectorHarness drive;
  drive.MakeDefaultBrowser('M');
  drive.env->Set("HOMEDRIVE", "C:");
  drive.env->Set("HOMEPATH", "\\Documents and Settings\\user1");
  EXPECT_EQ(drive.Detect("http://www.example.com/"), (Answer{0, "", 0}));
  const std::vector<std::string> lines = drive.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "DetectMozillaSettings: checking C:\\Documents and Settings\\user1/Application Data/Mozilla/Profiles");
  EXPECT_EQ(lines[3], "GetPrefsFilePath: Could not find .slt directory. env var USERNAME not set");

  // Neither set: the Linux profiles folder below $HOME.
  DetectorHarness posix;
  posix.MakeDefaultBrowser('M');
  // A home without profiles. With no USERNAME either, the search goes on to "Default User" and
  // then "default", and ends with the hint about the override. The answer is 0, not a direct
  // connection.
  posix.env->Set("HOME", "/home/nobody-here");
  EXPECT_EQ(posix.Detect("http://www.example.com/"), (Answer{0, "", 0}));
  EXPECT_EQ(posix.Lines(), (std::vector<std::string>{
                               "GetProxy: Detecting proxy for 'http://www.example.com/",
                               "Default browser = Mozilla",
                               "DetectMozillaSettings: checking /home/nobody-here/.mozilla",
                               "GetPrefsFilePath: Could not find .slt directory. env var USERNAME not set",
                               "GetPrefsFilePath: Could not find .slt directory for: Default User",
                               "GetPrefsFilePath: Could not find .slt directory for: default",
                               "GetPrefsFilePath: Override username by setting env var PROXY_BROWSER_USERNAME to "
                               "username of desired profile",
                               "GetProxy done:  proxy='', port=0,  retval=0",
                           }));
}

// Unlike Navigator, Mozilla keeps a fetched script for the next detection.
TEST(MozillaTest, KeepsTheFetchedScript) {
  ServeScripts();
  DetectorHarness h(waypost::testing::FakeDownload);
  UseProfile(h, "auto");
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "proxy.corp.lan", 8080}));
  // A different answer from the same kept script: the script is reused, but it is asked again for
  // the new URL.
  EXPECT_EQ(h.Detect("https://www.example.com/"), (Answer{1, "secure-proxy.corp.lan", 8443}));
  // Two detections, one recorded fetch. If the script were forgotten in between, the list would
  // hold the address twice.
  EXPECT_EQ(waypost::testing::Downloads().calls, (std::vector<std::string>{"http://wpad.corp.lan/proxy.pac"}));

  // Clears the recorded calls, so that the count below belongs to the failing detector alone.
  ServeScripts();
  DetectorHarness failing(waypost::testing::FakeDownload);
  UseProfile(failing, "auto-missing");
  EXPECT_EQ(failing.Detect("http://www.example.com/"), (Answer{-2, "", 0}));
  EXPECT_EQ(waypost::testing::Downloads().calls.size(), 1u);  // one script call, no retry
}

}  // namespace
}  // namespace waypost
