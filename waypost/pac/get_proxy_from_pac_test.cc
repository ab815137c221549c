// GetProxyFromPAC: result codes, the busy flag and the kept download.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/core/proxy_source.h"
#include "waypost/pac/fake_host_resolver.h"
#include "waypost/pac/proxy_list.h"
#include "waypost/platform/environment.h"
#include "waypost/testing/fake_download.h"
#include "waypost/testing/fake_monotonic_clock.h"
#include "waypost/testing/lines.h"
#include "waypost/testing/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using waypost::ProxyEntry;
using waypost::ProxyEntryList;
using waypost::ProxyKind;
using waypost::testing::Downloads;
using waypost::testing::FakeDownload;
using waypost::testing::FakeDownloadText;
using waypost::testing::ReadWholeFile;
using waypost::testing::SplitLines;
using waypost::testing::TempDir;
namespace pac = waypost::pac;

std::string Fixture(const std::string& name) { return std::string(WAYPOST_SOURCE_DIR "/waypost/pac/testdata/") + name; }
std::string FileUrl(const std::string& name) { return "file://" + Fixture(name); }

// A URL for echo_answer.pac: it answers with what follows '#'.
std::string EchoUrl(const std::string& answer, const std::string& host = "a.example") {
  std::string url = "http://" + host + "/#";
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : answer) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// How often `needle` occurs in `text`.
int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class GetProxyFromPACTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Downloads() = {};
    m_env->Set("TMPDIR", m_tmp.path());
    m_env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
    Make(FakeDownload);
  }

  void Make(DownloadFn fn, DownloadTextFn textFn = nullptr) {
    m_detector.reset();
    m_dialog.m_output.clear();
    m_detector = std::make_unique<CWaypost>(fn, textFn, nullptr, m_env);
    m_detector->AttachDebugDialog(&m_dialog);
  }

  // Serves `script` at `url` through the fake download callback.
  void Serve(const std::string& url, const std::string& script) {
    Downloads().files[url] = m_served.Write("script" + std::to_string(Downloads().files.size()) + ".pac", script);
  }

  std::vector<std::string> Messages() const { return SplitLines(m_dialog.m_output); }

  int Answer(const char* url, const char* pacUrl, std::string* answer = nullptr) {
    char buffer[1024] = "";
    int size = sizeof buffer;
    const int result = m_detector->GetProxyFromPAC(url, pacUrl, buffer, &size);
    if (answer != nullptr) *answer = buffer;
    return result;
  }

  TempDir m_tmp;
  TempDir m_served;
  std::shared_ptr<waypost::MapEnvironment> m_env = std::make_shared<waypost::MapEnvironment>();
  waypost::ProxyDebugModel m_dialog;
  std::unique_ptr<CWaypost> m_detector;
};

TEST_F(GetProxyFromPACTest, FailedFetchGivesMinusTwoWithTheDetail) {
  struct Case {
    const char* label;
    DownloadFn fn;
    const char* pac_url;
    const char* message;
  } const kCases[] = {
      {"callback fails", FakeDownload, "http://intranet/missing.pac", "Unable to download pac file, 404 Not Found"},
      {"no callback", nullptr, "http://intranet/proxy.pac", "Unable to download pac file, "},
      {"unknown scheme", FakeDownload, "ftp://intranet/proxy.pac", "Unable to download pac file, "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Make(c.fn);
    EXPECT_EQ(Answer("http://www.example.com/", c.pac_url), -2);
    EXPECT_THAT(Messages(), ElementsAre(c.message));
    EXPECT_EQ(m_detector->pac_busy, 0);
  }
}

TEST_F(GetProxyFromPACTest, UnsetInstallFolderGivesMinusOneThenNoContext) {
  m_env->Unset("QUORIN_INSTALL");
  Make(FakeDownload);
  Serve("http://intranet/proxy.pac", "function FindProxyForURL(u, h) { return 'DIRECT'; }\n");

  EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/proxy.pac"), -1);
  EXPECT_THAT(Messages(), IsEmpty());
  // The download is kept, but no script was started for it.
  EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/proxy.pac"), -99);
  EXPECT_EQ(Downloads().calls.size(), 1u);
  EXPECT_EQ(m_detector->pac_busy, 0);

  // A file:// script is fetched afresh each time and fails the same way.
  const std::string local = m_served.Write("local.pac", "function FindProxyForURL(u, h) { return 'DIRECT'; }\n");
  const std::string file_url = "file://" + local;
  EXPECT_EQ(Answer("http://www.example.com/", file_url.c_str()), -1);
  EXPECT_EQ(Answer("http://www.example.com/", file_url.c_str()), -1);
}

TEST_F(GetProxyFromPACTest, LocalScriptReplacingTheContextForgetsTheKeptDownload) {
  m_env->Unset("QUORIN_INSTALL");  // no engine needed to see the bookkeeping
  Make(FakeDownload);
  Serve("http://intranet/a.pac", "function FindProxyForURL(u, h) { return 'PROXY a:1'; }\n");
  const std::string local = m_served.Write("b.pac", "function FindProxyForURL(u, h) { return 'PROXY b:2'; }\n");

  EXPECT_EQ(Answer("http://x/", "http://intranet/a.pac"), -1);
  const std::string copy = m_detector->pac_copy_path;
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(Answer("http://x/", ("file://" + local).c_str()), -1);
  // The context now belongs to b.pac, so a.pac must not count as kept.
  EXPECT_EQ(m_detector->pac_url, "");
  EXPECT_EQ(m_detector->pac_copy_path, "");
  EXPECT_EQ(ReadWholeFile(copy), "<missing>");
  EXPECT_EQ(Answer("http://x/", "http://intranet/a.pac"), -1);
  EXPECT_EQ(Downloads().calls.size(), 2u) << "a.pac is fetched again";
}

TEST_F(GetProxyFromPACTest, NestedCallsWhileBusyFailAtOnce) {
  Serve("http://intranet/proxy.pac", "function FindProxyForURL(u, h) { return 'PROXY p:1'; }\n");
  struct Nested {
    int answer = 0;
    int answer_size = 0;
    int list = 0;
    int list_count = -1;
    int host_port = 0;
    std::string host;
    int port = 0;
  } nested;
  Downloads().during_call = [&](const char*) {
    char buffer[64] = "untouched";
    nested.answer_size = 64;
    nested.answer = m_detector->GetProxyFromPAC("http://a/", "http://intranet/proxy.pac", buffer, &nested.answer_size);
    Vec<ProxyDefStruct> list;
    nested.list = m_detector->GetProxyFromPAC("http://a/", "http://intranet/proxy.pac", list);
    nested.list_count = list.count;
    char host[32] = "untouched";
    nested.port = 1234;
    nested.host_port = m_detector->GetProxyFromPAC("http://a/", host, 31, &nested.port, "http://intranet/proxy.pac");
    nested.host = host;
  };

  char host[32] = "";
  int port = 0;
  m_detector->GetProxyFromPAC("http://www.example.com/", host, 31, &port, "http://intranet/proxy.pac");
  EXPECT_EQ(nested.answer, -99);
  EXPECT_EQ(nested.answer_size, 64) << "nothing is touched";
  EXPECT_EQ(nested.list, -99);
  EXPECT_EQ(nested.list_count, 0);
  EXPECT_EQ(nested.host_port, -99);
  EXPECT_EQ(nested.host, "untouched");
  EXPECT_EQ(nested.port, 1234);
  EXPECT_EQ(Downloads().calls.size(), 1u) << "the nested calls fetch nothing";
  EXPECT_EQ(m_detector->pac_busy, 0);
}

TEST_F(GetProxyFromPACTest, MissingArgumentsFail) {
  char host[32] = "untouched";
  int port = 7;
  char buffer[32];
  int size = sizeof buffer;
  Vec<ProxyDefStruct> list;
  EXPECT_EQ(m_detector->GetProxyFromPAC(nullptr, "http://intranet/p.pac", buffer, &size), -99);
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://a/", nullptr, buffer, &size), -99);
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://a/", nullptr, list), -99);
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://a/", nullptr, 31, &port, "http://intranet/p.pac"), -99);
  EXPECT_EQ(m_detector->GetProxyFromPAC("http://a/", host, 31, nullptr, "http://intranet/p.pac"), -99);
  EXPECT_STREQ(host, "untouched");
  EXPECT_EQ(port, 7);
  EXPECT_THAT(Downloads().calls, IsEmpty());
  EXPECT_EQ(m_detector->pac_busy, 0);
}

// A detector's scripts report to its own diagnostics and resolve through its
// own resolver, while another detector's scripts run on the same thread.
TEST_F(GetProxyFromPACTest, ScriptsReachTheirOwnDetector) {
  auto resolver = std::make_shared<pac::FakeHostResolver>();
  resolver->Add("shared.example", "192.0.2.1");
  m_detector->SetHostResolver(resolver);
  auto other_resolver = std::make_shared<pac::FakeHostResolver>();
  other_resolver->Add("shared.example", "198.51.100.2");
  waypost::ProxyDebugModel other_dialog;
  CWaypost other(FakeDownload, nullptr, nullptr, m_env);
  other.AttachDebugDialog(&other_dialog);
  other.SetHostResolver(other_resolver);

  const std::string script = FileUrl("host_services.js");
  std::string answer;
  ASSERT_EQ(Answer("http://shared.example/", script.c_str(), &answer), 0) << m_dialog.m_output;
  EXPECT_EQ(answer, "PROXY 192.0.2.1:8080");
  char buffer[1024] = "";
  int size = sizeof buffer;
  ASSERT_EQ(other.GetProxyFromPAC("http://shared.example/", script.c_str(), buffer, &size), 0) << other_dialog.m_output;
  EXPECT_STREQ(buffer, "PROXY 198.51.100.2:8080");
  EXPECT_EQ(Answer("http://shared.example/fail", script.c_str()), -99);

  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: call for shared.example"), 2) << m_dialog.m_output;
  EXPECT_EQ(Count(m_dialog.m_output, "Javascript error (flags=0x0): 'Error: failed for shared.example'"), 1)
      << m_dialog.m_output;
  EXPECT_EQ(Count(other_dialog.m_output, "javascript-alert: call for shared.example"), 1) << other_dialog.m_output;
  EXPECT_EQ(Count(other_dialog.m_output, "Javascript error"), 0) << other_dialog.m_output;
  EXPECT_THAT(resolver->Lookups(), ::testing::Each(std::string("shared.example")));
  EXPECT_THAT(resolver->Lookups(), ::testing::Not(IsEmpty()));
  EXPECT_THAT(other_resolver->Lookups(), ElementsAre("shared.example"));
}

TEST_F(GetProxyFromPACTest, UnreadableLocalScriptIsNamed) {
  const std::string missing = m_served.path() + "/no-such.pac";
  EXPECT_EQ(Answer("http://www.example.com/", ("file://" + missing).c_str()), -99);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back(), "Unable to locate local copy of pac file  " + missing);
  EXPECT_EQ(m_detector->pac_context, nullptr);
  EXPECT_EQ(m_detector->pac_busy, 0);
}

// --- With the script engine --------------------------------------------------

// A script's alerts and errors with line ends of their own add no
// line to the diagnostics, in the dialog's pane or on standard error: what
// follows a line end stays on the line that carries it.
TEST_F(GetProxyFromPACTest, OutsideLineEndsForgeNoDiagnosticLine) {
  const std::string forged = "ProxyDebugMessage(0): GetProxy done: proxy='forged.example'";
  const auto ask = [&] {
    EXPECT_EQ(Answer("http://a.example/", FileUrl("forged_lines.pac").c_str()), 0);
    EXPECT_EQ(Answer("http://throw/", FileUrl("forged_lines.pac").c_str()), -99);
  };
  ask();
  EXPECT_EQ(Count(m_dialog.m_output, "\\x0D\\x0A" + forged), 3) << m_dialog.m_output;
  for (const std::string& line : Messages()) {
    EXPECT_NE(line.rfind(forged, 0), 0u) << m_dialog.m_output;
    EXPECT_NE(line.rfind("GetProxy done", 0), 0u) << m_dialog.m_output;
  }

  m_detector->AttachDebugDialog(nullptr);
  ::testing::internal::CaptureStderr();
  ask();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(printed, "\\x0A" + forged), 5) << printed;
  size_t start = 0;
  while (start < printed.size()) {
    const size_t end = std::min(printed.find('\n', start), printed.size());
    EXPECT_NE(printed.compare(start, forged.size(), forged), 0) << printed;
    start = end + 1;
  }
}

TEST_F(GetProxyFromPACTest, AnswerFormResultCodes) {
  const std::string kAnswer = "PROXY p1:3128";  // 13 characters
  struct Case {
    const char* label;
    std::string script;
    std::string url;
    bool buffer;
    bool size_given;
    int size;
    int result;
    int size_after;
    const char* text;
  } const kCases[] = {
      {"fits", "echo_answer.pac", EchoUrl(kAnswer), true, true, 64, 0, 14, "PROXY p1:3128"},
      {"length plus one", "echo_answer.pac", EchoUrl(kAnswer), true, true, 14, 0, 14, "PROXY p1:3128"},
      {"exactly the length", "echo_answer.pac", EchoUrl(kAnswer), true, true, 13, 1, 14, "untouched"},
      {"size query", "echo_answer.pac", EchoUrl(kAnswer), false, true, 0, 1, 14, "untouched"},
      {"no size", "echo_answer.pac", EchoUrl(kAnswer), true, false, 0, 1, 0, "untouched"},
      {"empty answer", "echo_answer.pac", EchoUrl(""), true, true, 64, -99, 64, "untouched"},
      {"answer not text", "returns_number.pac", "http://a/", true, true, 64, -99, 64, "untouched"},
      {"no FindProxyForURL", "no_function.pac", "http://a/", true, true, 64, -99, 64, "untouched"},
      {"does not compile", "syntax_error.pac", "http://a/", true, true, 64, -99, 64, "untouched"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    char buffer[64] = "untouched";
    int size = c.size;
    EXPECT_EQ(m_detector->GetProxyFromPAC(c.url.c_str(), FileUrl(c.script).c_str(), c.buffer ? buffer : nullptr,
                                          c.size_given ? &size : nullptr),
              c.result);
    if (c.size_given) {
      EXPECT_EQ(size, c.size_after);
    }
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(m_detector->pac_busy, 0);
  }
}

TEST_F(GetProxyFromPACTest, ListFormReadsTheAnswer) {
  struct Case {
    const char* label;
    std::string answer;
    int result;
    int count;
    std::string first_host;
    int first_port;
  } const kCases[] = {
      {"three entries", "PROXY p1:3128; PROXY p2:8080; DIRECT", 0, 3, "p1", 3128},
      {"direct", "DIRECT", 0, 1, "", 0},
      {"socks after a proxy", "PROXY p1:3128; SOCKS s:1080", 0, 1, "p1", 3128},
      {"trailing ';'", "PROXY p.example:8080;", 0, 1, "p.example", 8080},
      {"socks only", "SOCKS s:1080", 1, 0, "", 0},
      {"1023 characters", "PROXY " + std::string(1017, 'h'), 0, 1, std::string(1017, 'h'), 80},
      {"1024 characters", "PROXY " + std::string(1018, 'h'), 1, 0, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Vec<ProxyDefStruct> list;
    EXPECT_EQ(m_detector->GetProxyFromPAC(EchoUrl(c.answer).c_str(), FileUrl("echo_answer.pac").c_str(), list),
              c.result);
    ASSERT_EQ(list.count, c.count);
    if (c.count > 0) {
      EXPECT_EQ(list.data[0].host, c.first_host);
      EXPECT_EQ(list.data[0].port, c.first_port);
    }
  }
}

TEST_F(GetProxyFromPACTest, HostAndPortFormDeliversTheFirstEntry) {
  const std::string host40(40, 'h');
  struct Case {
    const char* label;
    std::string answer;
    int host_size;
    int result;
    std::string host;
    int port;
    std::string message;
  } const kCases[] = {
      {"proxy", "PROXY p1:3128; PROXY p2:8080; DIRECT", 1023, 0, "p1", 3128,
       "GetProxyFromPAC succeeded.  proxy=p1, port=3128."},
      {"direct", "DIRECT; PROXY p1:3128", 1023, 0, "", 0, "GetProxyFromPAC succeeded.  Direct connection detected."},
      {"host of exactly hostSize", "PROXY " + host40 + ":8080", 40, 0, host40, 8080,
       "GetProxyFromPAC succeeded.  proxy=" + host40 + ", port=8080."},
      {"host one longer than hostSize", "PROXY " + host40 + ":8080", 39, 1, "untouched", 7,
       "GetProxyFromPAC: proxy host '" + host40 + "' is longer than 39 characters; not used"},
      // Read as browsers read answers: the first entry an HTTP client can
      // use, empty elements and keywords in any case.
      {"trailing ';'", "PROXY p.example:8080;", 1023, 0, "p.example", 8080,
       "GetProxyFromPAC succeeded.  proxy=p.example, port=8080."},
      {"socks first", "SOCKS s:1080; PROXY p:8080", 1023, 0, "p", 8080,
       "GetProxyFromPAC succeeded.  proxy=p, port=8080."},
      {"lower case", "proxy p:8080", 1023, 0, "p", 8080, "GetProxyFromPAC succeeded.  proxy=p, port=8080."},
      {"lower-case direct", "direct", 1023, 0, "", 0, "GetProxyFromPAC succeeded.  Direct connection detected."},
      {"https first", "HTTPS h:443; DIRECT", 1023, 0, "", 0, "GetProxyFromPAC succeeded.  Direct connection detected."},
      {"bracketed IPv6", "PROXY [2001:db8::1]:3128", 1023, 0, "2001:db8::1", 3128,
       "GetProxyFromPAC succeeded.  proxy=2001:db8::1, port=3128."},
      {"keyword not first", "SOCKS PROXY.corp.example", 1023, 1, "untouched", 7,
       "GetProxyFromPAC: no entry an HTTP client can use in 'SOCKS PROXY.corp.example'"},
      {"port out of range", "PROXY h:83616", 1023, 1, "untouched", 7,
       "GetProxyFromPAC: no entry an HTTP client can use in 'PROXY h:83616' (not understood: 'PROXY h:83616')"},
      {"negative port", "PROXY h:-47396; SOCKS5 s:1", 1023, 1, "untouched", 7,
       "GetProxyFromPAC: no entry an HTTP client can use in 'PROXY h:-47396; SOCKS5 s:1' (not understood: "
       "'PROXY h:-47396')"},
      {"socks only", "SOCKS s:1080", 1023, 1, "untouched", 7,
       "GetProxyFromPAC: no entry an HTTP client can use in 'SOCKS s:1080'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    m_dialog.m_output.clear();
    char host[64] = "untouched";
    int port = 7;
    EXPECT_EQ(m_detector->GetProxyFromPAC(EchoUrl(c.answer).c_str(), host, c.host_size, &port,
                                          FileUrl("echo_answer.pac").c_str()),
              c.result);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), c.message);
  }
}

// The typed whole list: every entry understood, of any length.
TEST_F(GetProxyFromPACTest, TypedListTakesTheWholeAnswer) {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "PROXY proxy" + std::to_string(i) + ".corp.example:8080; ";
  many += "SOCKS s:1080; DIRECT";
  ASSERT_GT(many.size(), 4000u);
  ProxyEntryList entries;
  ASSERT_EQ(
      pac::GetProxyEntriesFromPAC(*m_detector, EchoUrl(many).c_str(), FileUrl("echo_answer.pac").c_str(), entries), 0);
  ASSERT_EQ(entries.size(), 202u);
  EXPECT_EQ(entries[199], (ProxyEntry{ProxyKind::kHttp, "proxy199.corp.example", 8080}));
  EXPECT_EQ(entries[200], (ProxyEntry{ProxyKind::kSocks4, "s", 1080}));
  EXPECT_EQ(entries[201], ProxyEntry{});

  entries.clear();
  EXPECT_EQ(pac::GetProxyEntriesFromPAC(*m_detector, EchoUrl("SOCKS s:1080").c_str(),
                                        FileUrl("echo_answer.pac").c_str(), entries, ProxyKind::kSocks5),
            0);
  EXPECT_EQ(entries, (ProxyEntryList{{ProxyKind::kSocks5, "s", 1080}}));

  entries.clear();
  EXPECT_EQ(
      pac::GetProxyEntriesFromPAC(*m_detector, EchoUrl("BOGUS").c_str(), FileUrl("echo_answer.pac").c_str(), entries),
      0);
  EXPECT_EQ(entries, ProxyEntryList{ProxyEntry{}});
  EXPECT_EQ(Messages().back(),
            "GetProxyFromPAC: no entry understood in 'BOGUS' (not understood: 'BOGUS'): the browser connects directly");
}

// An answer with nothing usable in it is DIRECT in every browser; the forms
// with a code keep theirs. Rows from Chromium's proxy_list_unittest.cc
// (SetFromPacString) and proxy_string_util_unittest.cc
// (InvalidPacResultElementToProxyServer), Firefox's ProcessPACString.
TEST_F(GetProxyFromPACTest, AnswersWithNothingUsableAreDirect) {
  struct Row {
    const char* source;
    const char* answer;
    const char* list;  // the typed list, in PAC words
  };
  const Row rows[] = {
      {"CR SetFromPacString", "PROXY-foopy:10", "DIRECT"},
      {"CR SetFromPacString", "PROXY", "DIRECT"},
      {"CR SetFromPacString", "PROXY foopy1 ; JUNK ; JUNK ; SOCKS5 foopy2 ; ;", "PROXY foopy1:80;SOCKS5 foopy2:1080"},
      {"CR InvalidPacResultElementToProxyServer", "HTTPS", "DIRECT"},
      {"CR InvalidPacResultElementToProxyServer", "SOCKS", "DIRECT"},
      {"CR InvalidPacResultElementToProxyServer", "DIRECT foopy:10", "DIRECT"},
      {"CR InvalidPacResultElementToProxyServer", "INVALIDSCHEME foopy:10", "DIRECT"},
      {"CR InvalidPacResultElementToProxyServer", "HTTP foopy:10", "DIRECT"},
      {"issue: INVALIDSCHEME with a host", "INVALIDSCHEME x:1", "DIRECT"},
      {"FF ProcessPACString: only blanks and ';'", " ; ;", "DIRECT"},
      {"issue: a host no URL holds", "PROXY %%", "DIRECT"},
      {"issue: a zero-width joiner in the host",
       "PROXY a\xE2\x80\x8C"
       "b.example:1",
       "DIRECT"},
      {"CR PacResultElementToProxyServer: IDNA", "PROXY f\xC3\xBCpy:85", "PROXY xn--fpy-hoa:85"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.source) + ": '" + row.answer + "'");
    ProxyEntryList entries;
    ASSERT_EQ(pac::GetProxyEntriesFromPAC(*m_detector, EchoUrl(row.answer).c_str(), FileUrl("echo_answer.pac").c_str(),
                                          entries),
              0);
    std::string list;
    for (const ProxyEntry& entry : entries) list += (list.empty() ? "" : ";") + waypost::FormatProxyEntry(entry);
    EXPECT_EQ(list, row.list);
    if (std::string(row.list) != "DIRECT") continue;
    // The list form keeps its code: nothing it can append.
    Vec<ProxyDefStruct> defs;
    EXPECT_EQ(m_detector->GetProxyFromPAC(EchoUrl(row.answer).c_str(), FileUrl("echo_answer.pac").c_str(), defs), 1);
    // A reader lets the script decide: a direct connection, as the browsers.
    const std::string url = EchoUrl(row.answer);
    const waypost::ProxyRequest request{url.c_str(), 1023, true, std::nullopt};
    const waypost::ProxyAnswer answer =
        m_detector->Seam().Services().scripts.Decide(request, FileUrl("echo_answer.pac"), waypost::ScriptOptions{});
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.host, "");
    EXPECT_EQ(answer.entries, ProxyEntryList{ProxyEntry{}});
  }
}

// A script that cannot be fetched or started, or throws: the code stays the
// failure's; where the browser connects directly (Firefox
// run_failed_script_test, Chromium without ProxyPacMandatory) the answer
// says so beside it and lists DIRECT; with ProxyPacMandatory it says the
// request fails.
TEST_F(GetProxyFromPACTest, FailedScriptsGoDirectUnlessMandatory) {
  struct Row {
    const char* label;
    std::string script_url;
    const char* url;
    int code;
  };
  const Row rows[] = {
      {"throws in FindProxyForURL", FileUrl("throws_in_call.js"), "http://bad.example.com/", -99},
      {"throws at its top level", FileUrl("throws_top_level.js"), "http://www.example.com/", -99},
      {"syntax error", FileUrl("syntax_error.js"), "http://www.example.com/", -99},
      {"answers a number", FileUrl("returns_number.js"), "http://www.example.com/", -99},
      {"answers \"\"", FileUrl("returns_empty.js"), "http://www.example.com/", -99},
      {"cannot be fetched", "http://intranet/missing.pac", "http://www.example.com/", -2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const waypost::ProxyRequest request{row.url, 1023, true, std::nullopt};
    waypost::ScriptOptions options;
    const waypost::ProxyAnswer windowsEra =
        m_detector->Seam().Services().scripts.Decide(request, row.script_url, options);
    EXPECT_EQ(windowsEra.result, row.code);
    EXPECT_EQ(windowsEra.browser_note, "");
    EXPECT_TRUE(windowsEra.entries.empty());

    options.direct_on_failure = true;
    const waypost::ProxyAnswer browser = m_detector->Seam().Services().scripts.Decide(request, row.script_url, options);
    EXPECT_EQ(browser.result, row.code);
    EXPECT_EQ(browser.browser_note, "the script failed; the browser connects directly");
    EXPECT_EQ(browser.entries, ProxyEntryList{ProxyEntry{}});

    options.mandatory = true;
    const waypost::ProxyAnswer mandatory =
        m_detector->Seam().Services().scripts.Decide(request, row.script_url, options);
    EXPECT_EQ(mandatory.result, row.code);
    EXPECT_EQ(mandatory.browser_note, "the script is mandatory (ProxyPacMandatory): the browser fails the request");
    EXPECT_TRUE(mandatory.entries.empty());
  }
  // Not the script's fault: no engine prelude, so no browser would say.
  m_env->Unset("QUORIN_INSTALL");
  Make(FakeDownload);
  const waypost::ProxyRequest request{"http://www.example.com/", 1023, true, std::nullopt};
  waypost::ScriptOptions options;
  options.direct_on_failure = true;
  const waypost::ProxyAnswer unset =
      m_detector->Seam().Services().scripts.Decide(request, FileUrl("direct.js"), options);
  EXPECT_EQ(unset.result, -1);
  EXPECT_EQ(unset.browser_note, "");
}

TEST_F(GetProxyFromPACTest, FailedStartsPrintTheStatus) {
  const std::string missing = m_served.path() + "/no-such.pac";
  TempDir empty_install;
  struct Case {
    const char* label;
    std::string install;
    std::string pac_url;
    std::vector<std::string> last_lines;
  } const kCases[] = {
      {"script does not compile",
       WAYPOST_SOURCE_DIR,
       FileUrl("syntax_error.pac"),
       {"WaypostJavaContext error code = WPJC_JS_CompilePacFileError\n"}},
      {"script missing",
       WAYPOST_SOURCE_DIR,
       "file://" + missing,
       {"WaypostJavaContext error code = WPJC_FileMissing\n", "Unable to locate local copy of pac file  " + missing}},
      // The script is there: only the status is printed.
      {"prelude missing",
       empty_install.path(),
       FileUrl("echo_answer.pac"),
       {"WaypostJavaContext error code = WPJC_FileMissing\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    m_env->Set("QUORIN_INSTALL", c.install);
    m_dialog.m_output.clear();
    EXPECT_EQ(Answer(EchoUrl("DIRECT").c_str(), c.pac_url.c_str()), -99);
    const std::vector<std::string> lines = Messages();
    ASSERT_GE(lines.size(), c.last_lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - c.last_lines.size(), lines.end()), c.last_lines);
    EXPECT_EQ(m_detector->pac_context, nullptr);
  }
}

TEST_F(GetProxyFromPACTest, KeptDownloadRunsNoDownloadAndNoPrelude) {
  m_env->Set("QUORIN_INSTALL", Fixture("counting_install"));
  const std::string script = ReadWholeFile(Fixture("alert_at_top_level.pac"));
  Serve("http://intranet/kept.pac", script);
  Serve("http://INTRANET/kept.pac", script);

  std::string answer;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/kept.pac", &answer), 0);
    EXPECT_EQ(answer, "PROXY kept.example:8080");
  }
  EXPECT_EQ(Downloads().calls.size(), 1u);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: prelude ran"), 1);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: script ran"), 1);

  // The same URL in another case is another script.
  EXPECT_EQ(Answer("http://www.example.com/", "http://INTRANET/kept.pac", &answer), 0);
  EXPECT_EQ(Downloads().calls.size(), 2u);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: prelude ran"), 2);

  // A local script is started afresh each time.
  const std::string local = FileUrl("alert_at_top_level.pac");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Answer("http://www.example.com/", local.c_str(), &answer), 0);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: prelude ran"), 4);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: script ran"), 4);
  EXPECT_EQ(Downloads().calls.size(), 2u);
}

// A captive portal answers the first fetch with its own page: it is never
// started and the download is not kept, so a request after the wait of a
// failed fetch (8 s) fetches again and gets the real script.
TEST_F(GetProxyFromPACTest, FailedStartForgetsTheDownload) {
  auto clock = std::make_shared<waypost::testing::FakeMonotonicClock>();
  m_detector->SetClock(clock);
  Serve("http://intranet/proxy.pac", "<html><body>Sign in to the guest network</body></html>\n");
  EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/proxy.pac"), -99);
  EXPECT_EQ(m_detector->pac_url, "");
  EXPECT_EQ(m_detector->pac_copy_path, "");
  EXPECT_THAT(m_tmp.Entries(), IsEmpty());

  Serve("http://intranet/proxy.pac", "function FindProxyForURL(u, h) { return 'PROXY p.example:3128'; }\n");
  EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/proxy.pac"), -99);
  EXPECT_EQ(Downloads().calls.size(), 1u);
  clock->Advance(8000);
  std::string answer;
  EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/proxy.pac", &answer), 0);
  EXPECT_EQ(answer, "PROXY p.example:3128");
  EXPECT_EQ(Downloads().calls.size(), 2u);
}

// The host may delete its downloaded file at once: the start and every
// rebuild (after 16384 characters) read the library's own copy.
TEST_F(GetProxyFromPACTest, KeptScriptIsStartedAndRebuiltFromTheLibrarysCopy) {
  m_env->Set("QUORIN_INSTALL", Fixture("counting_install"));
  Serve("http://intranet/kept.pac", ReadWholeFile(Fixture("alert_at_top_level.pac")));
  std::string answer;
  EXPECT_EQ(Answer("http://www.example.com/", "http://intranet/kept.pac", &answer), 0);
  ASSERT_EQ(std::remove(Downloads().files["http://intranet/kept.pac"].c_str()), 0);

  const std::string url = "http://www.example.com/" + std::string(1000, 'p');
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(Answer(url.c_str(), "http://intranet/kept.pac", &answer), 0) << "request " << i;
    EXPECT_EQ(answer, "PROXY kept.example:8080");
  }
  EXPECT_GE(Count(m_dialog.m_output, "javascript-alert: script ran"), 2);  // rebuilt at least once
  EXPECT_EQ(Count(m_dialog.m_output, "Javascript error"), 0) << m_dialog.m_output;
  EXPECT_EQ(Downloads().calls.size(), 1u);
}

TEST_F(GetProxyFromPACTest, KeptLocalScriptStartsOnceAndSeesEdits) {
  m_env->Set("QUORIN_INSTALL", Fixture("counting_install"));
  m_detector->KeepLocalScripts(true);
  const std::string path = m_served.Write("local.pac", ReadWholeFile(Fixture("alert_at_top_level.pac")));
  const std::string local = "file://" + path;
  std::string answer;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Answer("http://www.example.com/", local.c_str(), &answer), 0);
  EXPECT_EQ(answer, "PROXY kept.example:8080");
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: prelude ran"), 1);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: script ran"), 1);

  // Rewritten with the same size at once (within one tick of the clock):
  // the next request runs the new script.
  std::string edited = ReadWholeFile(path);
  edited.replace(edited.find("kept.example"), 12, "edit.example");
  m_served.Write("local.pac", edited);
  EXPECT_EQ(Answer("http://www.example.com/", local.c_str(), &answer), 0);
  EXPECT_EQ(answer, "PROXY edit.example:8080");
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: script ran"), 2);

  // After 16384 characters the kept script is rebuilt, as a downloaded one.
  const std::string long_url = "http://www.example.com/" + std::string(9000, 'x');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Answer(long_url.c_str(), local.c_str(), &answer), 0);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: script ran"), 3);

  // Another script, and back: each starts again.
  EXPECT_EQ(Answer("http://www.example.com/", FileUrl("direct.js").c_str(), &answer), 0);
  EXPECT_EQ(answer, "DIRECT");
  EXPECT_EQ(Answer("http://www.example.com/", local.c_str(), &answer), 0);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: script ran"), 4);

  // Turned off: started afresh each time again.
  m_detector->KeepLocalScripts(false);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Answer("http://www.example.com/", local.c_str(), &answer), 0);
  EXPECT_EQ(Count(m_dialog.m_output, "javascript-alert: script ran"), 6);

  // A file that is gone fails as before.
  m_detector->KeepLocalScripts(true);
  EXPECT_EQ(Answer("http://www.example.com/", local.c_str(), &answer), 0);
  std::remove(path.c_str());
  EXPECT_EQ(Answer("http://www.example.com/", local.c_str(), &answer), -99);
}

TEST_F(GetProxyFromPACTest, TextCallbackFetchesTheScript) {
  Make(nullptr, FakeDownloadText);
  Serve("http://intranet/echo.pac", ReadWholeFile(Fixture("echo_answer.pac")));
  std::string answer;
  EXPECT_EQ(Answer(EchoUrl("PROXY t:1").c_str(), "http://intranet/echo.pac", &answer), 0);
  EXPECT_EQ(answer, "PROXY t:1");
}

TEST_F(GetProxyFromPACTest, NextCallWorksAfterAFailure) {
  Serve("http://intranet/echo.pac", ReadWholeFile(Fixture("echo_answer.pac")));
  std::string answer;
  EXPECT_EQ(Answer(EchoUrl("DIRECT").c_str(), "http://intranet/missing.pac"), -2);
  EXPECT_EQ(Answer(EchoUrl("DIRECT").c_str(), FileUrl("syntax_error.pac").c_str()), -99);
  EXPECT_EQ(Answer(EchoUrl("DIRECT").c_str(), "http://intranet/echo.pac", &answer), 0);
  EXPECT_EQ(answer, "DIRECT");
}

}  // namespace
