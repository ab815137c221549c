// Script location and download: scheme completion, .ins files, the download
// callbacks and the kept copy. No script engine is involved here.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/testing/fake_download.h"
#include "waypost/testing/lines.h"
#include "waypost/testing/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using waypost::testing::Downloads;
using waypost::testing::FakeDownload;
using waypost::testing::FakeDownloadText;
using waypost::testing::ReadWholeFile;
using waypost::testing::SplitLines;
using waypost::testing::TempDir;

std::string Fixture(const char* name) { return std::string(WAYPOST_SOURCE_DIR "/waypost/pac/testdata/") + name; }

// A new[] array holding `text`, as the readers pass URLs around.
char* NewUrl(const char* text) {
  char* copy = new char[std::strlen(text) + 1];
  std::strcpy(copy, text);
  return copy;
}

// Takes over a returned array.
std::string Take(char* array) {
  if (array == nullptr) return "<null>";
  std::string text = array;
  delete[] array;
  return text;
}

class PacLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Downloads() = {};
    m_env->Set("TMPDIR", m_tmp.path());
    Make(FakeDownload, nullptr);
  }

  void Make(DownloadFn fn, DownloadTextFn textFn) {
    m_detector.reset();
    m_dialog.m_output.clear();
    m_detector = std::make_unique<CWaypost>(fn, textFn, nullptr, m_env);
    m_detector->AttachDebugDialog(&m_dialog);
  }

  std::vector<std::string> Messages() const { return SplitLines(m_dialog.m_output); }

  // The kept copies in the detector's temporary folder.
  std::vector<std::string> Copies() const {
    std::vector<std::string> copies;
    for (const std::string& name : m_tmp.Entries()) {
      if (name.rfind("nsPac", 0) == 0) copies.push_back(name);
    }
    return copies;
  }

  TempDir m_tmp;
  std::shared_ptr<waypost::MapEnvironment> m_env = std::make_shared<waypost::MapEnvironment>();
  waypost::ProxyDebugModel m_dialog;
  std::unique_ptr<CWaypost> m_detector;
};

TEST_F(PacLocationTest, NormalizeAddsHttpOnlyWhereNoSchemeIsKnown) {
  struct Case {
    const char* url;
    const char* expected;
    bool prefixed;
  } const kCases[] = {
      {"intranet/proxy.pac", "http://intranet/proxy.pac", true},
      {"http://a/p.pac", "http://a/p.pac", false},
      {"Http://a/p.pac", "Http://a/p.pac", false},
      {"HTTPS://a/p.pac", "HTTPS://a/p.pac", false},
      {"File:///etc/p.pac", "File:///etc/p.pac", false},
      // Any other scheme is taken for a host name.
      {"ftp://a/p.pac", "http://ftp://a/p.pac", true},
      {"http:/a", "http://http:/a", true},
      {"", "http://", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    m_dialog.m_output.clear();
    char* in = NewUrl(c.url);
    char* out = m_detector->NormalizePACURL(in);
    EXPECT_EQ(out == in, !c.prefixed) << "an unchanged URL is the same array";
    EXPECT_EQ(Take(out), c.expected);
    if (c.prefixed) {
      EXPECT_THAT(Messages(), ElementsAre("Adding http:// prefix to the url"));
    } else {
      EXPECT_THAT(Messages(), IsEmpty());
    }
  }
  EXPECT_EQ(m_detector->NormalizePACURL(nullptr), nullptr);
}

TEST_F(PacLocationTest, ScriptUrlIsCompletedAndCopied) {
  char url[] = "intranet/proxy.pac";
  EXPECT_EQ(Take(m_detector->GetProxyPACURL(url)), "http://intranet/proxy.pac");
  EXPECT_STREQ(url, "intranet/proxy.pac") << "the caller's text is not changed";
  EXPECT_THAT(Messages(), ElementsAre("Adding http:// prefix to the url", "pac url: http://intranet/proxy.pac"));
  EXPECT_THAT(Downloads().calls, IsEmpty());

  m_dialog.m_output.clear();
  EXPECT_EQ(m_detector->GetProxyPACURL(nullptr), nullptr);
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(PacLocationTest, OnlyUrlsEndingInInsAreFollowed) {
  struct Case {
    const char* url;
    bool followed;
  } const kCases[] = {
      {"http://intranet/proxy.ins", true},
      {"http://intranet/PROXY.INS", true},
      {"https://intranet/x.Ins", true},
      // A bare suffix test: these end in the three letters too.
      {"http://intranet/plugins", true},
      {"http://intranet/cabins", true},
      {"http://intranet/proxy.ins.pac", false},
      {"http://intranet/proxy.ins?x=1", false},
      {"http://intranet/proxy.in", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    Downloads().calls.clear();
    char* url = NewUrl(c.url);
    const std::string result = Take(m_detector->GetProxyPACURL(url));
    delete[] url;
    EXPECT_EQ(Downloads().calls.size(), c.followed ? 1u : 0u);
    // Not served by the fake: a followed URL fails, another comes back.
    EXPECT_EQ(result, c.followed ? "<null>" : c.url);
  }
}

TEST_F(PacLocationTest, InsFileNamesTheScript) {
  Downloads().files["http://intranet/proxy.ins"] = Fixture("autoconfig_relative.ins");
  char url[] = "http://intranet/proxy.ins";
  EXPECT_EQ(Take(m_detector->GetProxyPACURL(url)), "http://intranet/proxy.pac");
  EXPECT_THAT(Messages(),
              ElementsAre("pac url: http://intranet/proxy.ins", "File is .ins, downloading to locate real PAC URL",
                          "Adding http:// prefix to the url", "Found AutoConfigJSURL: intranet/proxy.pac"));
  EXPECT_THAT(Downloads().calls, ElementsAre("http://intranet/proxy.ins"));
  EXPECT_TRUE(m_detector->pac_url.empty()) << "an .ins download is not a kept script";
  EXPECT_TRUE(m_detector->pac_copy_path.empty());
}

TEST_F(PacLocationTest, InsFileReadWithoutCaseOrQuotes) {
  Downloads().files["http://intranet/a.ins"] = Fixture("autoconfig_https.ins");
  char url[] = "intranet/a.ins";
  EXPECT_EQ(Take(m_detector->GetProxyPACURL(url)), "https://proxy.example.test/corp.pac");
  EXPECT_THAT(Messages(), ElementsAre("Adding http:// prefix to the url", "pac url: http://intranet/a.ins",
                                      "File is .ins, downloading to locate real PAC URL",
                                      "Found AutoConfigJSURL: https://proxy.example.test/corp.pac"));
}

TEST_F(PacLocationTest, InsFileWithoutUsableValueGivesTheInsUrl) {
  const std::string limit_value(2047, 'a');
  const std::string just_below(2046, 'b');
  const std::string at_limit = m_tmp.Write("at_limit.ins", "[URL]\r\nAutoConfigJSURL=" + limit_value + "\r\n");
  const std::string below = m_tmp.Write("below.ins", "[URL]\r\nAutoConfigJSURL=" + just_below + "\r\n");
  const std::string over = m_tmp.Write("over.ins", "[URL]\r\nAutoConfigJSURL=" + std::string(3000, 'c') + "\r\n");
  // What a misconfigured server may hand out for an .ins URL: a script whose
  // text names the key, outside any [URL] section.
  const std::string script =
      m_tmp.Write("script.ins",
                  "// AutoConfigJSURL=http://wrong.example/x.pac\nAutoConfigJSURL=http://wrong.example/y.pac\n"
                  "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n");
  struct Case {
    const char* label;
    std::string file;
    std::string expected;
  } const kCases[] = {
      {"missing key", Fixture("autoconfig_missing.ins"), "<ins>"},
      {"empty value", Fixture("autoconfig_empty.ins"), "<ins>"},
      // A value that fills the 2048-byte buffer may have been cut.
      {"2047 characters", at_limit, "<ins>"},
      {"longer than the buffer", over, "<ins>"},
      {"2046 characters", below, "http://" + just_below},
      {"not an INI file", script, "<ins>"},
  };
  const char* kIns = "http://intranet/proxy.ins";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    m_dialog.m_output.clear();
    Downloads().files[kIns] = c.file;
    char* url = NewUrl(kIns);
    const std::string result = Take(m_detector->GetProxyPACURL(url));
    delete[] url;
    if (c.expected == "<ins>") {
      EXPECT_EQ(result, kIns);
      EXPECT_EQ(Messages().back(), "Failed to find AutoConfigJSURL in .ins file");
    } else {
      EXPECT_EQ(result, c.expected);
      EXPECT_EQ(Messages().back(), "Found AutoConfigJSURL: " + just_below);
    }
  }
}

// Where an .ins file may point: a remote one only at a remote script.
TEST_F(PacLocationTest, RemoteInsNamesOnlyRemoteScripts) {
  struct Case {
    const char* ins;
    const char* named;
    const char* expected;  // null: refused
  } const kCases[] = {
      {"http://intranet/proxy.ins", "https://wpad.corp.example/proxy.pac", "https://wpad.corp.example/proxy.pac"},
      {"http://intranet/proxy.ins", "wpad.corp.example/proxy.pac", "http://wpad.corp.example/proxy.pac"},
      {"https://intranet/proxy.ins", "file:///etc/hostname", nullptr},
      {"http://intranet/proxy.ins", "FILE://localhost/etc/hostname", nullptr},
      // A local .ins may name a local script.
      {"file:///corp/proxy.ins", "file:///corp/proxy.pac", "file:///corp/proxy.pac"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.ins) + " -> " + c.named);
    m_dialog.m_output.clear();
    Downloads().files[c.ins] = m_tmp.Write("named.ins", std::string("[URL]\r\nAutoConfigJSURL=") + c.named + "\r\n");
    char* url = NewUrl(c.ins);
    const std::string result = Take(m_detector->GetProxyPACURL(url));
    delete[] url;
    EXPECT_EQ(result, c.expected != nullptr ? c.expected : "<null>");
    if (c.expected == nullptr) {
      EXPECT_THAT(Messages().back(), StartsWith("GetProxyPACURL: a remote .ins file may only name a remote script"));
    }
  }
}

// A local .ins that is a FIFO would block the download callback past any
// time-out: it is refused before anything opens it.
TEST_F(PacLocationTest, LocalInsThatIsNoRegularFileIsRefused) {
  const std::string fifo = m_tmp.path() + "/proxy.ins";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = m_tmp.path() + "/folder.ins";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, folder}) {
    SCOPED_TRACE(path);
    const std::string ins = "file://" + path;
    Downloads().calls.clear();
    m_dialog.m_output.clear();
    char* url = NewUrl(ins.c_str());
    EXPECT_EQ(m_detector->GetProxyPACURL(url), nullptr);
    delete[] url;
    EXPECT_THAT(Downloads().calls, IsEmpty());
    EXPECT_EQ(Messages().back(), "GetProxyPACURL: " + ins + " is not a regular file");
  }
  // The callback's own file must be regular too.
  Downloads().files["http://intranet/proxy.ins"] = fifo;
  char remote[] = "http://intranet/proxy.ins";
  EXPECT_EQ(m_detector->GetProxyPACURL(remote), nullptr);
  EXPECT_EQ(Messages().back(), "GetProxyPACURL: " + fifo + " is not a regular file");
}

TEST_F(PacLocationTest, InsDownloadFailureGivesNull) {
  char url[] = "HTTP://intranet/proxy.INS";
  EXPECT_EQ(m_detector->GetProxyPACURL(url), nullptr);
  EXPECT_THAT(Messages(),
              ElementsAre("pac url: HTTP://intranet/proxy.INS", "File is .ins, downloading to locate real PAC URL",
                          "GetProxyPACURL: URLDownloadToCacheFile failed for HTTP://intranet/proxy.INS"));

  // With neither callback set nothing runs and the result is the same.
  Make(nullptr, nullptr);
  Downloads().calls.clear();
  Downloads().files["http://intranet/proxy.ins"] = Fixture("autoconfig_relative.ins");
  char url2[] = "http://intranet/proxy.ins";
  EXPECT_EQ(m_detector->GetProxyPACURL(url2), nullptr);
  EXPECT_EQ(Messages().back(), "GetProxyPACURL: URLDownloadToCacheFile failed for http://intranet/proxy.ins");
  EXPECT_THAT(Downloads().calls, IsEmpty());
}

TEST_F(PacLocationTest, InsThroughTheTextCallback) {
  Make(nullptr, FakeDownloadText);
  Downloads().files["http://intranet/proxy.ins"] = Fixture("autoconfig_relative.ins");
  char url[] = "http://intranet/proxy.ins";
  EXPECT_EQ(Take(m_detector->GetProxyPACURL(url)), "http://intranet/proxy.pac");
}

// The text form's results are copied whatever the outcome; with both set the
// platform-string form runs.
std::vector<std::string> g_text_calls;
bool RecordingTextDownload(const char* url, Text& localPath, Text& detail) {
  g_text_calls.emplace_back(url);
  localPath = "/from/text/callback";
  detail = "text detail";
  return std::strstr(url, "good") != nullptr;
}

TEST_F(PacLocationTest, CallbackSelectionRule) {
  struct Case {
    const char* label;
    DownloadFn fn;
    DownloadTextFn textFn;
    const char* url;
    bool ok;
    const char* path;
    const char* detail;
    size_t fn_calls;
    size_t text_calls;
  } const kCases[] = {
      {"neither", nullptr, nullptr, "http://good/", false, "<before>", "<before>", 0, 0},
      {"text only, success", nullptr, RecordingTextDownload, "http://good/", true, "/from/text/callback", "text detail",
       0, 1},
      {"text only, failure", nullptr, RecordingTextDownload, "http://bad/", false, "/from/text/callback", "text detail",
       0, 1},
      {"both", FakeDownload, RecordingTextDownload, "http://good/", false, "<before>", "404 Not Found", 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Downloads().calls.clear();
    g_text_calls.clear();
    Make(c.fn, c.textFn);
    std::string path = "<before>";
    std::string detail = "<before>";
    EXPECT_EQ(m_detector->RunDownloadCallback(c.url, path, detail), c.ok);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(Downloads().calls.size(), c.fn_calls);
    EXPECT_EQ(g_text_calls.size(), c.text_calls);
  }
}

TEST_F(PacLocationTest, FileUrlNamesAPosixPath) {
  struct Case {
    const char* url;
    const char* path;
  } const kCases[] = {
      {"file:///etc/proxy.pac", "/etc/proxy.pac"},
      {"FILE:///etc/proxy.pac", "/etc/proxy.pac"},
      {"file://localhost/x", "/x"},
      {"file://LocalHost/srv/p.pac", "/srv/p.pac"},
      // No decoding: what follows is taken as it stands.
      {"file:///a%20b.pac", "/a%20b.pac"},
      {"file://C:/p.pac", "C:/p.pac"},
      {"file://server/share/p.pac", "server/share/p.pac"},
      {"file://localhostx/p.pac", "localhostx/p.pac"},
  };
  m_detector->pac_url = "http://kept/";
  m_detector->pac_copy_path = "/kept/copy";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    std::string path;
    std::string detail = "untouched";
    EXPECT_TRUE(m_detector->DownloadPACFile(c.url, path, detail));
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(detail, "untouched");
  }
  EXPECT_THAT(Downloads().calls, IsEmpty());
  EXPECT_EQ(m_detector->pac_url, "http://kept/");
  EXPECT_EQ(m_detector->pac_copy_path, "/kept/copy");
  m_detector->pac_copy_path.clear();
}

TEST_F(PacLocationTest, OtherSchemesAreNeverFetched) {
  for (const char* url : {"ftp://intranet/p.pac", "gopher://x/", "http:/no-authority", "htt://x/", "intranet/p.pac"}) {
    SCOPED_TRACE(url);
    Downloads().files[url] = Fixture("autoconfig_relative.ins");
    std::string path;
    std::string detail;
    EXPECT_FALSE(m_detector->DownloadPACFile(url, path, detail));
  }
  EXPECT_THAT(Downloads().calls, IsEmpty());

  Make(nullptr, nullptr);
  std::string path;
  std::string detail;
  EXPECT_FALSE(m_detector->DownloadPACFile("http://intranet/p.pac", path, detail));
  EXPECT_TRUE(detail.empty());
}

TEST_F(PacLocationTest, DownloadIsKeptWithAPrivateCopy) {
  // Binary content, longer than one copy chunk, with CR LF and NUL bytes.
  std::string script = "function FindProxyForURL(u, h) {\r\n  return \"DIRECT\";\r\n}\r\n";
  script += std::string(3000, 'x') + std::string(1, '\0') + "\r\n\x1a tail";
  TempDir served;
  Downloads().files["http://intranet/proxy.pac"] = served.Write("proxy.pac", script);

  std::string path;
  std::string detail;
  ASSERT_TRUE(m_detector->DownloadPACFile("http://intranet/proxy.pac", path, detail));
  EXPECT_EQ(path, served.path() + "/proxy.pac") << "the script runs from the callback's file";
  EXPECT_EQ(m_detector->pac_url, "http://intranet/proxy.pac");
  EXPECT_THAT(m_detector->pac_copy_path, StartsWith(m_tmp.path() + "/nsPac"));
  EXPECT_EQ(ReadWholeFile(m_detector->pac_copy_path), script);
  struct stat info {};
  ASSERT_EQ(stat(m_detector->pac_copy_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::string kept;
  EXPECT_EQ(m_detector->FindCachedPACFile(kept, "http://intranet/proxy.pac"), 1);
  EXPECT_EQ(kept, m_detector->pac_copy_path);

  // The detector's copy goes with it.
  const std::string copy = m_detector->pac_copy_path;
  m_detector.reset();
  EXPECT_EQ(ReadWholeFile(copy), "<missing>");
  EXPECT_THAT(Copies(), IsEmpty());
}

TEST_F(PacLocationTest, ANewDownloadReplacesTheEarlierCopy) {
  TempDir served;
  Downloads().files["http://a/proxy.pac"] = served.Write("a.pac", "a");
  Downloads().files["http://b/proxy.pac"] = served.Write("b.pac", "b");
  Downloads().files["http://gone/proxy.pac"] = served.path() + "/no-such-file";

  std::string path;
  std::string detail;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(m_detector->DownloadPACFile("http://a/proxy.pac", path, detail));
    ASSERT_TRUE(m_detector->DownloadPACFile("http://b/proxy.pac", path, detail));
  }
  EXPECT_EQ(m_detector->pac_url, "http://b/proxy.pac");
  ASSERT_EQ(Copies().size(), 1u) << "one copy per detector, however many downloads";
  EXPECT_EQ(ReadWholeFile(m_detector->pac_copy_path), "b");

  // A callback file that cannot be copied: the download still counts, but is
  // not kept, and no copy is left behind.
  ASSERT_TRUE(m_detector->DownloadPACFile("http://gone/proxy.pac", path, detail));
  EXPECT_EQ(m_detector->pac_url, "http://gone/proxy.pac");
  EXPECT_EQ(m_detector->pac_copy_path, "");
  EXPECT_THAT(Copies(), IsEmpty());
  EXPECT_EQ(m_detector->FindCachedPACFile(path, "http://gone/proxy.pac"), 0);

  // A failed download changes nothing and passes the callback's detail on.
  ASSERT_TRUE(m_detector->DownloadPACFile("http://a/proxy.pac", path, detail));
  const std::string copy = m_detector->pac_copy_path;
  EXPECT_FALSE(m_detector->DownloadPACFile("http://missing/proxy.pac", path, detail));
  EXPECT_EQ(detail, "404 Not Found");
  EXPECT_EQ(m_detector->pac_url, "http://a/proxy.pac");
  EXPECT_EQ(m_detector->pac_copy_path, copy);
}

TEST_F(PacLocationTest, NoTemporaryFolderLeavesTheKeptPairAlone) {
  TempDir served;
  Downloads().files["http://a/proxy.pac"] = served.Write("a.pac", "a");
  Downloads().files["http://b/proxy.pac"] = served.Write("b.pac", "b");
  std::string path;
  std::string detail;
  ASSERT_TRUE(m_detector->DownloadPACFile("http://a/proxy.pac", path, detail));
  const std::string copy = m_detector->pac_copy_path;

  m_env->Set("TMPDIR", m_tmp.path() + "/no-such-folder");
  ASSERT_TRUE(m_detector->DownloadPACFile("http://b/proxy.pac", path, detail));
  EXPECT_EQ(m_detector->pac_url, "http://b/proxy.pac");
  EXPECT_EQ(m_detector->pac_copy_path, copy);
  EXPECT_EQ(ReadWholeFile(copy), "a");
}

TEST_F(PacLocationTest, KeptDownloadMatchesOnlyTheSameUrl) {
  struct Case {
    const char* pac_url;
    const char* copy;
    const char* url;
    int found;
  } const kCases[] = {
      {"http://intranet/proxy.pac", "/tmp/nsPacX", "http://intranet/proxy.pac", 1},
      {"http://intranet/proxy.pac", "/tmp/nsPacX", "http://INTRANET/proxy.pac", 0},
      {"http://intranet/proxy.pac", "/tmp/nsPacX", "http://intranet/proxy.pac ", 0},
      {"http://intranet/proxy.pac", "", "http://intranet/proxy.pac", 0},
      {"", "/tmp/nsPacX", "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pac_url) + " | " + c.copy + " | " + c.url);
    m_detector->pac_url = c.pac_url;
    m_detector->pac_copy_path = c.copy;
    std::string path = "untouched";
    EXPECT_EQ(m_detector->FindCachedPACFile(path, c.url), c.found);
    EXPECT_EQ(path, c.found ? c.copy : "untouched");
  }
  m_detector->pac_copy_path.clear();
}

TEST(CopyPACFileTest, CopiesBytesOrFailsWithoutLeavingAFile) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i % 256);
  const std::string source = dir.Write("source.pac", data);
  const std::string empty = dir.Write("empty.pac", "");
  const std::string existing = dir.Write("existing", "old contents that are longer");

  EXPECT_EQ(CopyPACFile(source.c_str(), (dir.path() + "/copy").c_str()), 1);
  EXPECT_EQ(ReadWholeFile(dir.path() + "/copy"), data);
  EXPECT_EQ(CopyPACFile(empty.c_str(), existing.c_str()), 1);
  EXPECT_EQ(ReadWholeFile(existing), "");

  EXPECT_EQ(CopyPACFile((dir.path() + "/missing").c_str(), (dir.path() + "/never").c_str()), 0);
  EXPECT_EQ(ReadWholeFile(dir.path() + "/never"), "<missing>") << "no empty destination is left";
  EXPECT_EQ(CopyPACFile(source.c_str(), (dir.path() + "/no/folder").c_str()), 0);
  // A folder reads with an error, not as an empty file.
  EXPECT_EQ(CopyPACFile(dir.path().c_str(), (dir.path() + "/from-folder").c_str()), 0);
  EXPECT_EQ(ReadWholeFile(dir.path() + "/from-folder"), "<missing>");
  EXPECT_EQ(CopyPACFile(nullptr, source.c_str()), 0);
}

}  // namespace
