// The preference reader: the line rule, the profile search and the two
// exclusion tests.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "waypost/browsers/prefs_file.h"
#include "waypost/testing/detector_harness.h"
#include "waypost/testing/temp_dir.h"

namespace waypost {
namespace {

using testing::DetectorHarness;
using testing::TestData;

std::string Prefs(const std::string& name) { return TestData("browsers") + "/prefs/" + name; }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::optional<std::string> Lookup(FILE* file, const char* name) {
  char* value = reinterpret_cast<char*>(1);  // must be replaced, even when absent
  GetPrefsValue(file, name, &value);
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  delete[] value;
  return out;
}

// A temporary prefs.js written by the test, for lines too long to keep as
// fixtures.
class TempPrefs {
 public:
  explicit TempPrefs(const std::string& text) : m_path(m_dir.Write("prefs.js", text)) {}
  const std::string& path() const { return m_path; }

 private:
  testing::TempDir m_dir;
  std::string m_path;
};

TEST(GetPrefsValueTest, CutsValuesByTheLineRule) {
  struct Row {
    const char* name;
    std::optional<std::string> value;
  };
  const Row rows[] = {
      // Bare values run to ')', a blank before it included.
      {"network.proxy.type", "1"},
      {"network.proxy.share_proxy_settings", "true"},
      {"network.proxy.http_port", "8080 "},
      // Quoted values: no escapes, the next quote ends them.
      {"network.proxy.http", "proxy.corp.lan"},
      {"browser.download.dir", "C:\\\\Downloads\\\\new"},
      {"test.escaped_quote", "say \\"},
      {"network.proxy.autoconfig_url", ""},
      // The first carrying line wins.
      {"network.proxy.no_proxies_on", "localhost, 127.0.0.1"},
      // Lines that do not carry the name exactly.
      {"network.proxy.ssl", "secure.corp.lan"},  // after a line with two blanks
      {"network.proxy.ssl_port", std::nullopt},  // leading blank
      {"network.proxy.socks", std::nullopt},     // other case
      {"network.proxy.gopher", std::nullopt},    // single quotes
      {"network.proxy.ftp", std::nullopt},       // no blank after the comma
      {"network.proxy", std::nullopt},           // only a prefix of other names
      {"network.proxy.none", std::nullopt},
  };
  // One open file serves every look-up, in any order.
  File file(std::fopen(Prefs("lines.js").c_str(), "r"));
  ASSERT_TRUE(file);
  for (int pass = 0; pass < 2; ++pass) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(Lookup(file.get(), row.name), row.value);
    }
  }
}

TEST(GetPrefsValueTest, AnUnterminatedFirstLineMakesThePreferenceAbsent) {
  File file(std::fopen(Prefs("unterminated.js").c_str(), "r"));
  ASSERT_TRUE(file);
  EXPECT_EQ(Lookup(file.get(), "network.proxy.http"), std::nullopt);
  EXPECT_EQ(Lookup(file.get(), "network.proxy.type"), std::nullopt);
}

TEST(GetPrefsValueTest, WindowsLineEndsStayOutOfValues) {
  File file(std::fopen(Prefs("crlf.js").c_str(), "r"));
  ASSERT_TRUE(file);
  EXPECT_EQ(Lookup(file.get(), "network.proxy.http"), "proxy.corp.lan");
  EXPECT_EQ(Lookup(file.get(), "network.proxy.http_port"), "3128");
}

// Lines are read whole: a long exclusion list is a value like any other.
TEST(GetPrefsValueTest, ReadsLongLinesWhole) {
  const std::string filler(1023, 'x');
  const std::string longValue(5000, 'v');
  TempPrefs prefs(
      // Text past character 1023 of a line is not a line of its own.
      "// " + filler.substr(3) + "user_pref(\"piece\", \"found\");\n"
      // Values that cross a kilobyte.
      "user_pref(\"crossing\", \"" + longValue + "\");\n"
      "user_pref(\"crossing\", \"later\");\n"
      "user_pref(\"fits\", \"" + std::string(1003, 'f') + "\");\n"
      "user_pref(\"more\", \"" + std::string(1004, 'm') + "\");\n"
      "user_pref(\"bare\", " + std::string(3000, '7') + ");\n");
  File file(std::fopen(prefs.path().c_str(), "r"));
  ASSERT_TRUE(file);
  EXPECT_EQ(Lookup(file.get(), "piece"), std::nullopt);
  EXPECT_EQ(Lookup(file.get(), "crossing"), longValue);
  EXPECT_EQ(Lookup(file.get(), "fits"), std::string(1003, 'f'));
  EXPECT_EQ(Lookup(file.get(), "more"), std::string(1004, 'm'));
  EXPECT_EQ(Lookup(file.get(), "bare"), std::string(3000, '7'));
}

// Only a regular file is a preference file: a folder would read as empty
// (a direct connection) and a FIFO would block the detection.
TEST(OpenPrefsFileTest, OpensOnlyRegularFiles) {
  TempPrefs regular("user_pref(\"network.proxy.type\", 1);\n");
  File file(browsers::OpenPrefsFile(regular.path()));
  ASSERT_TRUE(file);
  EXPECT_EQ(Lookup(file.get(), "network.proxy.type"), "1");

  const std::string folder = TestData("browsers") + "/mozilla/home/.mozilla/prefs-folder/x4k2j9qa.slt/prefs.js";
  errno = 0;
  EXPECT_EQ(browsers::OpenPrefsFile(folder), nullptr);
  EXPECT_EQ(errno, EISDIR);

  // A FIFO nobody writes to: opening must return at once, refused.
  const std::string fifo = regular.path() + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  errno = 0;
  EXPECT_EQ(browsers::OpenPrefsFile(fifo), nullptr);
  EXPECT_EQ(errno, EINVAL);
  std::remove(fifo.c_str());

  EXPECT_EQ(browsers::OpenPrefsFile(regular.path() + ".missing"), nullptr);
}

// A missing file or name answers "absent"; a missing result pointer is a
// call that does nothing, not even a read of the file.
TEST(GetPrefsValueTest, ToleratesMissingArguments) {
  File file(std::fopen(Prefs("lines.js").c_str(), "r"));
  ASSERT_TRUE(file);
  for (FILE* f : {static_cast<FILE*>(nullptr), file.get()}) {
    char* value = reinterpret_cast<char*>(1);
    GetPrefsValue(f, nullptr, &value);
    EXPECT_EQ(value, nullptr);
  }
  char* value = reinterpret_cast<char*>(1);
  GetPrefsValue(nullptr, "network.proxy.type", &value);
  EXPECT_EQ(value, nullptr);

  ASSERT_EQ(std::fseek(file.get(), 7, SEEK_SET), 0);
  GetPrefsValue(file.get(), "network.proxy.type", nullptr);
  EXPECT_EQ(std::ftell(file.get()), 7);
  EXPECT_EQ(Lookup(file.get(), "network.proxy.type"), "1");
}

// Netscape's exclusion test: true when the proxy is used. The list rules are
// FindNoProxyEntry's (core/bypass_list_test.cc); these rows are about the
// URL around them.
TEST(UseProxyTest, DecidesFromHostAndList) {
  const std::string longHost(250, 'a');
  struct Row {
    const char* label;
    const char* url;
    const char* list;
    bool useProxy;
  };
  const Row rows[] = {
      {"entry in host", "http://intranet.corp.lan/index.html", ".corp.lan", false},
      {"entry not in host", "http://portal.other.lan/", ".corp.lan", true},
      {"port dropped", "http://proxyhost:8080/x", "other.lan, proxyhost", false},
      // A host that runs to the end of the URL is still a host.
      {"no slash after host", "http://server.corp.lan", ".corp.lan", false},
      {"no slash after host, port", "http://server:8080", ".corp.lan", true},
      {"no slash after host, listed", "http://server:8080", "server", false},
      // No host: never proxied while a list is set.
      {"no scheme separator", "www.example.com/x", ".corp.lan", false},
      {"nothing after scheme", "http://", ".corp.lan", false},
      {"empty host", "http:///path", ".corp.lan", false},
      // No list: always proxied.
      {"null list", "http://x.corp.lan/", nullptr, true},
      {"empty list", "http://x.corp.lan/", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DetectorHarness h;
    EXPECT_EQ(h.detector->_useProxy(row.url, row.list), row.useProxy);
    EXPECT_TRUE(h.Lines().empty());
  }

  // A host longer than 199 characters is cut there, never overruns: the
  // 199 characters are in the list, the 200th would not be.
  DetectorHarness h;
  const std::string url = "http://" + longHost + ".corp.lan/";
  EXPECT_TRUE(h.detector->_useProxy(url.c_str(), ".corp.lan"));
  EXPECT_FALSE(h.detector->_useProxy(url.c_str(), std::string(199, 'a').c_str()));
  EXPECT_FALSE(h.detector->_useProxy(url.c_str(), (std::string(199, 'a') + "X").c_str()));
}

TEST(UseProxyTest, WithoutUrlReportsAndAnswersNo) {
  DetectorHarness h;
  EXPECT_FALSE(h.detector->_useProxy(nullptr, ".corp.lan"));
  EXPECT_FALSE(h.detector->_useProxy("", nullptr));
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{"_useProxy: no URL specified", "_useProxy: no URL specified"}));
}

TEST(IsBypassedByPrefsTest, AppliesTheExclusionList) {
  DetectorHarness h;
  File lines(std::fopen(Prefs("lines.js").c_str(), "r"));
  File crlf(std::fopen(Prefs("crlf.js").c_str(), "r"));
  ASSERT_TRUE(lines && crlf);
  // The first line's list: "localhost, 127.0.0.1".
  EXPECT_TRUE(h.detector->IsBypassedByPrefs("http://127.0.0.1:8080/", lines.get()));
  EXPECT_EQ(h.Lines(),
            (std::vector<std::string>{"Proxy bypassed because server matches exclusion list: '127.0.0.1'"}));
  EXPECT_FALSE(h.detector->IsBypassedByPrefs("http://x.corp.lan/", lines.get()));
  EXPECT_FALSE(h.detector->IsBypassedByPrefs(nullptr, lines.get()));
  // No list in the file.
  EXPECT_FALSE(h.detector->IsBypassedByPrefs("http://localhost/", crlf.get()));
  EXPECT_TRUE(h.Lines().empty());
}

// The profile search, with the messages of each try.
TEST(GetPrefsFilePathTest, TriesProfileNamesInOrder) {
  const std::string folder = TestData("browsers") + "/profiles";
  struct Row {
    const char* label;
    std::optional<std::string> overrideName;
    std::optional<std::string> userName;
    int result;
    std::vector<std::string> lines;  // "$P" stands for the profiles folder
  };
  const Row rows[] = {
      {"override found", "alice", "default", 1,
       {"GetFileInfo: found prefs.js at $P/alice/k2m4p1xq.slt/prefs.js",
        "GetPrefsFilePath: Using $P/alice/k2m4p1xq.slt/prefs.js",
        "GetPrefsFilePath: Extracting values from prefs.js"}},
      {"override missing, user found", "nobody", "alice", 1,
       {"GetPrefsFilePath: PROXY_BROWSER_USERNAME override failure: Could not find .slt directory for: nobody",
        "GetFileInfo: found prefs.js at $P/alice/k2m4p1xq.slt/prefs.js",
        "GetPrefsFilePath: Using $P/alice/k2m4p1xq.slt/prefs.js",
        "GetPrefsFilePath: Extracting values from prefs.js"}},
      {"no user name, falls back to default", std::nullopt, std::nullopt, 1,
       {"GetPrefsFilePath: Could not find .slt directory. env var USERNAME not set",
        "GetPrefsFilePath: Could not find .slt directory for: Default User",
        "GetFileInfo: found prefs.js at $P/default/8ds9xkqa.slt/prefs.js",
        "GetPrefsFilePath: Using $P/default/8ds9xkqa.slt/prefs.js",
        "GetPrefsFilePath: Extracting values from prefs.js"}},
      {"only the first .slt entry counts", std::nullopt, "twoslt", 1,
       {"GetFileInfo: could not find prefs.js at $P/twoslt/a1b2c3d4.slt/prefs.js",
        "GetPrefsFilePath: Could not find .slt directory for: twoslt",
        "GetPrefsFilePath: Could not find .slt directory for: Default User",
        "GetFileInfo: found prefs.js at $P/default/8ds9xkqa.slt/prefs.js",
        "GetPrefsFilePath: Using $P/default/8ds9xkqa.slt/prefs.js",
        "GetPrefsFilePath: Extracting values from prefs.js"}},
      {"prefs.js outside a .slt folder", "noslt", std::nullopt, 1,
       {"GetPrefsFilePath: PROXY_BROWSER_USERNAME override failure: Could not find .slt directory for: noslt",
        "GetPrefsFilePath: Could not find .slt directory. env var USERNAME not set",
        "GetPrefsFilePath: Could not find .slt directory for: Default User",
        "GetFileInfo: found prefs.js at $P/default/8ds9xkqa.slt/prefs.js",
        "GetPrefsFilePath: Using $P/default/8ds9xkqa.slt/prefs.js",
        "GetPrefsFilePath: Extracting values from prefs.js"}},
      {".SLT in capitals", std::nullopt, "upper", 1,
       {"GetFileInfo: found prefs.js at $P/upper/Q7W8E9R0.SLT/prefs.js",
        "GetPrefsFilePath: Using $P/upper/Q7W8E9R0.SLT/prefs.js",
        "GetPrefsFilePath: Extracting values from prefs.js"}},
      {"empty names are tried as names", "", "", 1,
       {"GetPrefsFilePath: PROXY_BROWSER_USERNAME override failure: Could not find .slt directory for: ",
        "GetPrefsFilePath: Could not find .slt directory for: ",
        "GetPrefsFilePath: Could not find .slt directory for: Default User",
        "GetFileInfo: found prefs.js at $P/default/8ds9xkqa.slt/prefs.js",
        "GetPrefsFilePath: Using $P/default/8ds9xkqa.slt/prefs.js",
        "GetPrefsFilePath: Extracting values from prefs.js"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DetectorHarness h;
    if (row.overrideName) h.env->Set("PROXY_BROWSER_USERNAME", *row.overrideName);
    if (row.userName) h.env->Set("USERNAME", *row.userName);
    Text path("unchanged");
    EXPECT_EQ(h.detector->GetPrefsFilePath(folder.c_str(), path), row.result);
    std::vector<std::string> expected;
    for (std::string line : row.lines) {
      if (size_t at = line.find("$P"); at != std::string::npos) line.replace(at, 2, folder);
      expected.push_back(line);
    }
    EXPECT_EQ(h.Lines(), expected);
  }
}

TEST(GetPrefsFilePathTest, ReportsEveryFailedNameAndTheAdvice) {
  DetectorHarness h;
  h.env->Set("PROXY_BROWSER_USERNAME", "bob");
  h.env->Set("USERNAME", "carol");
  Text path("unchanged");
  EXPECT_EQ(h.detector->GetPrefsFilePath((TestData("browsers") + "/no-such-folder").c_str(), path), 0);
  EXPECT_STREQ(path.Chars(), "unchanged");
  EXPECT_EQ(h.Lines(),
            (std::vector<std::string>{
                "GetPrefsFilePath: PROXY_BROWSER_USERNAME override failure: Could not find .slt directory for: bob",
                "GetPrefsFilePath: Could not find .slt directory for: carol",
                "GetPrefsFilePath: Could not find .slt directory for: Default User",
                "GetPrefsFilePath: Could not find .slt directory for: default",
                "GetPrefsFilePath: Override username by setting env var PROXY_BROWSER_USERNAME to username of "
                "desired profile",
            }));
}

}  // namespace
}  // namespace waypost
