// The C interface through the shared library, as a C host uses it: the URIs
// of each kind of answer, the download callback with its data, the codes of
// bad options, failures as results, and one resolver under many threads.
#include "waypost/capi/resolver.h"

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The path ends in a slash, so tests append a bare file name. WAYPOST_SOURCE_DIR has to be a
// string literal, because it is joined to the one beside it at compile time.
const std::string kTestData = WAYPOST_SOURCE_DIR "/waypost/capi/testdata/";
const char kScriptUrl[] = "http://config.corp.test/corp.pac";

// Serves corp.pac for its URL and fails every other; counts its calls in the
// int its data points to.
int ServeCorpScript(void* data, const char* url, char** path, char** detail) {
  // The cast holds only because each set_download call in these tests passes &m_downloads, a
  // std::atomic<int>. Data of another type would have to change here as well.
  ++*static_cast<std::atomic<int>*>(data);
  if (std::string(url) != kScriptUrl) {
    *detail = strdup("404 Not Found");
    // Zero reports failure and 1 success. Both strings are strdup copies that this function never
    // frees, so they pass to the caller.
    return 0;
  }
  *path = strdup((kTestData + "corp.pac").c_str());
  return 1;
}

// Copies the strings, so the vector stays valid after waypost_result_free. The array ends in a
// null pointer and is itself read without a null check: an answer with no proxies must still come
// as an array holding just that null.
std::vector<std::string> Proxies(const waypost_result* result) {
  std::vector<std::string> out;
  for (const char* const* p = waypost_result_proxies(result); *p != nullptr; ++p) out.emplace_back(*p);
  return out;
}

// GoogleTest builds a new fixture for each test, so the options are fresh, the resolver starts
// null and the download count starts at 0. The counter is a member, so it outlives the resolver
// that holds its address, which TearDown frees first.
class ResolverTest : public ::testing::Test {
 protected:
  // Runs before each test, so the http_proxy that one test sets is gone again when the next
  // begins.
  void SetUp() override {
    // Nothing of this machine's desktop or user: an empty home, no desktop.
    setenv("HOME", ::testing::TempDir().c_str(), 1);
    // GLib's memory backend keeps settings in the process, so the user's stored desktop settings
    // are not read.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("WAYPOST_REGISTRY");
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
      unsetenv(name);
    m_options = waypost_options_new();
    ASSERT_NE(m_options, nullptr);
  }
  // Runs even when a test stopped at an ASSERT, or never made a resolver as in SourcesAsJson, so
  // waypost_resolver_free can receive null here.
  void TearDown() override {
    waypost_resolver_free(m_resolver);
    waypost_options_free(m_options);
  }

  // A resolver for Internet Explorer's settings in `reg`, fetching scripts
  // with ServeCorpScript.
  void MakeForRegistry(const std::string& reg) {
    // An ASSERT returns from this helper only. After a failure here the calling test goes on, with
    // m_resolver still null.
    ASSERT_EQ(waypost_options_set_browser(m_options, "ie"), WAYPOST_OK);
    ASSERT_EQ(waypost_options_add_registry_file(m_options, (kTestData + reg).c_str()), WAYPOST_OK);
    ASSERT_EQ(waypost_options_set_download(m_options, ServeCorpScript, &m_downloads), WAYPOST_OK);
    ASSERT_EQ(waypost_resolver_new(m_options, &m_resolver), WAYPOST_OK);
  }

  waypost_options* m_options = nullptr;
  waypost_resolver* m_resolver = nullptr;
  std::atomic<int> m_downloads{0};
};

TEST_F(ResolverTest, ScriptAnswersBecomeUris) {
  MakeForRegistry("ie-pac.reg");
  struct Case {
    const char* url;
    int code;
    std::vector<std::string> proxies;
  } const kCases[] = {
      {"http://www.example.com/", 1, {"http://p.corp.test:8080", "direct://"}},
      {"https://www.example.com/", 1, {"https://tls.corp.test:443", "http://p.corp.test:8080", "direct://"}},
      {"http://direct.example/", 1, {"direct://"}},
      {"http://v6.example/", 1, {"http://[2001:db8::1]:3128"}},
      // No entry GetProxy could hand out: undetermined, the list still given.
      {"http://a.socks.example/", 0, {"socks5://s5.corp.test:1080", "socks4://s4.corp.test:1081"}},
  };
  // One resolver serves all five rows. That gives the count at the end its meaning: five lookups,
  // one download.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    // Each lookup hands out a result of its own, so each round frees the one it got, after the
    // last string has been compared.
    waypost_result* result = nullptr;
    ASSERT_EQ(waypost_resolver_lookup(m_resolver, c.url, &result), WAYPOST_OK);
    EXPECT_EQ(waypost_result_code(result), c.code);
    EXPECT_THAT(Proxies(result), ElementsAreArray(c.proxies));
    EXPECT_STREQ(waypost_result_source(result), "ie");
    EXPECT_STREQ(waypost_result_failure(result), "");
    EXPECT_STREQ(waypost_result_decision(result), "");  // the Windows-era readers describe no decision
    waypost_result_free(result);
  }
  // Fetched once, through the callback with its data; kept for the rest.
  EXPECT_EQ(m_downloads.load(), 1);
}

TEST_F(ResolverTest, ManualProxyAndShortcut) {
  MakeForRegistry("ie-manual.reg");
  char** proxies = waypost_resolver_get_proxies(m_resolver, "http://www.example.com/");
  ASSERT_NE(proxies, nullptr);
  EXPECT_STREQ(proxies[0], "http://proxy.corp.test:8080");
  EXPECT_EQ(proxies[1], nullptr);
  waypost_proxies_free(proxies);
}

// A detection that fails is a result: its code and message, no proxies; the
// shortcut answers direct.
TEST_F(ResolverTest, FailedFetchIsAResult) {
  // The steps of MakeForRegistry are repeated here because that helper looks for its file in the
  // test data, while this one is written to the temporary directory.
  ASSERT_EQ(waypost_options_set_browser(m_options, "ie"), WAYPOST_OK);
  const std::string reg = ::testing::TempDir() + "/capi-missing.reg";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before its path is handed over. In a .reg file "@" sets a key's default value and backslashes
  // are doubled, hence four in the C++ literal for one in the path. The first two keys make
  // iexplore.exe the program that opens .html. The script URL is not kScriptUrl, so
  // ServeCorpScript refuses it.
  std::ofstream(reg) << "Windows Registry Editor Version 5.00\n\n"
                        "[HKEY_CLASSES_ROOT\\.html]\n@=\"htmlfile\"\n\n"
                        "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n"
                        "@=\"\\\"C:\\\\Program Files\\\\Internet Explorer\\\\iexplore.exe\\\"\"\n\n"
                        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
                        "\"AutoConfigURL\"=\"http://config.corp.test/missing.pac\"\n";
  ASSERT_EQ(waypost_options_add_registry_file(m_options, reg.c_str()), WAYPOST_OK);
  ASSERT_EQ(waypost_options_set_download(m_options, ServeCorpScript, &m_downloads), WAYPOST_OK);
  ASSERT_EQ(waypost_resolver_new(m_options, &m_resolver), WAYPOST_OK);
  waypost_result* result = nullptr;
  // The call and the detection fail separately: the lookup returns WAYPOST_OK because it produced
  // a result, and the -2 is found inside that result.
  ASSERT_EQ(waypost_resolver_lookup(m_resolver, "http://www.example.com/", &result), WAYPOST_OK);
  EXPECT_EQ(waypost_result_code(result), -2);
  EXPECT_THAT(Proxies(result), IsEmpty());
  // The failure text belongs to the code, while the reason carries the detail string that the
  // download callback set.
  EXPECT_STREQ(waypost_result_failure(result), "Failed to download configuration file (-2)");
  EXPECT_THAT(waypost_result_reason(result), ::testing::HasSubstr("404 Not Found"));
  waypost_result_free(result);
  char** proxies = waypost_resolver_get_proxies(m_resolver, "http://www.example.com/");
  ASSERT_NE(proxies, nullptr);
  EXPECT_STREQ(proxies[0], "direct://");
  EXPECT_EQ(proxies[1], nullptr);
  waypost_proxies_free(proxies);
}

// Where a browser's script fails, the result says what the browser does:
// Chromium connects directly, unless its policy makes the script mandatory,
// and then it fails the request (no proxies, not even direct://).
TEST_F(ResolverTest, FailedScriptGetsTheBrowsersFallback) {
  struct Case {
    const char* label;
    const char* policy;
    std::vector<std::string> proxies;
    const char* reason;
  } const kCases[] = {
      {"script failed",
       R"({"ProxyMode": "pac_script", "ProxyPacUrl": "http://config.corp.test/missing.pac"})",
       {"direct://"},
       "the script failed; the browser connects directly"},
      {"script mandatory",
       R"({"ProxySettings": {"ProxyMode": "pac_script", "ProxyPacUrl": "http://config.corp.test/missing.pac",
                             "ProxyPacMandatory": true}})",
       {},
       "the script is mandatory (ProxyPacMandatory): the browser fails the request"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // The loop variable is a reference into the array, so the subtraction gives the row's index:
    // capi-root-0, then capi-root-1. With separate roots neither row can read the other's policy.
    const std::string root = ::testing::TempDir() + "/capi-root-" + std::to_string(&c - kCases);
    // With -p the command also succeeds when an earlier run left the directories behind.
    ASSERT_EQ(system(("mkdir -p " + root + "/etc/chromium/policies/managed").c_str()), 0);
    std::ofstream(root + "/etc/chromium/policies/managed/proxy.json") << c.policy;
    // Each row needs its own options and resolver, and TearDown frees just one pair, so these are
    // local and freed inside the loop.
    waypost_options* options = waypost_options_new();
    ASSERT_EQ(waypost_options_set_browser(options, "chrome"), WAYPOST_OK);
    ASSERT_EQ(waypost_options_set_sysroot(options, root.c_str()), WAYPOST_OK);
    ASSERT_EQ(waypost_options_set_download(options, ServeCorpScript, &m_downloads), WAYPOST_OK);
    waypost_resolver* resolver = nullptr;
    ASSERT_EQ(waypost_resolver_new(options, &resolver), WAYPOST_OK);
    // Freed before the first lookup on purpose: the resolver has to work without the options it
    // was made from, download callback included.
    waypost_options_free(options);
    waypost_result* result = nullptr;
    ASSERT_EQ(waypost_resolver_lookup(resolver, "http://www.example.com/", &result), WAYPOST_OK);
    // Both rows have the code -2, so a host can't tell from the code whether to connect directly.
    // The list and the reason make that difference.
    EXPECT_EQ(waypost_result_code(result), -2);
    EXPECT_THAT(Proxies(result), ElementsAreArray(c.proxies));
    EXPECT_STREQ(waypost_result_reason(result), c.reason);
    EXPECT_STREQ(waypost_result_source(result), "chrome");
    waypost_result_free(result);
    // The shortcut has to agree with the result here. For the mandatory script that is a non-null
    // array holding only the closing null.
    char** proxies = waypost_resolver_get_proxies(resolver, "http://www.example.com/");
    ASSERT_NE(proxies, nullptr);
    std::vector<std::string> got;
    for (char** p = proxies; *p != nullptr; ++p) got.emplace_back(*p);
    EXPECT_THAT(got, ElementsAreArray(c.proxies));
    waypost_proxies_free(proxies);
    waypost_resolver_free(resolver);
  }
}

// A proxy reported as failed goes last for every thread's lookups on the
// resolver, as a browser tries it after the others.
TEST_F(ResolverTest, ReportedFailureGoesLastForEveryThread) {
  MakeForRegistry("ie-pac.reg");
  const char kUrl[] = "https://www.example.com/";
  // Starts a thread, joins it and only then returns, so `got` can be written through a reference
  // without a lock. A failed lookup leaves it empty, which the comparisons with three entries
  // catch.
  auto proxies_on_new_thread = [&] {
    std::vector<std::string> got;
    std::thread([&] {
      waypost_result* result = nullptr;
      if (waypost_resolver_lookup(m_resolver, kUrl, &result) == WAYPOST_OK) got = Proxies(result);
      waypost_result_free(result);
    }).join();
    return got;
  };
  EXPECT_THAT(proxies_on_new_thread(),
              ElementsAre("https://tls.corp.test:443", "http://p.corp.test:8080", "direct://"));
  EXPECT_EQ(waypost_resolver_report_failure(m_resolver, "https://tls.corp.test:443"), WAYPOST_OK);
  EXPECT_THAT(proxies_on_new_thread(),
              ElementsAre("http://p.corp.test:8080", "direct://", "https://tls.corp.test:443"));
  EXPECT_EQ(waypost_resolver_report_failure(m_resolver, "direct://"), WAYPOST_OK);
  // In order: empty, no scheme, no port, port 0, a port one above 65535, a scheme that isn't
  // accepted, an unclosed IPv6 bracket, and a user name before the host.
  for (const char* bad : {"", "tls.corp.test:443", "http://tls.corp.test", "http://h:0", "http://h:65536", "ftp://h:21",
                          "http://[::1:3128", "http://user@h:1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(waypost_resolver_report_failure(m_resolver, bad), WAYPOST_ERROR_INVALID_ARGUMENT);
  }
  // This proxy was in none of the answers above and is still accepted: a report needs a
  // well-formed URI, not one that was handed out before.
  EXPECT_EQ(waypost_resolver_report_failure(m_resolver, "socks5://[2001:db8::1]:1080"), WAYPOST_OK);
}

// The sources listing, as `waypost sources --json` prints it.
TEST_F(ResolverTest, SourcesAsJson) {
  ASSERT_EQ(waypost_options_add_registry_file(m_options, (kTestData + "ie-manual.reg").c_str()), WAYPOST_OK);
  char* json = waypost_sources_json(m_options);
  ASSERT_NE(json, nullptr);
  // Copied first, so the C string can be freed at once and the text is still there for the failure
  // messages.
  const std::string text = json;
  waypost_string_free(json);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
  // when the text begins this way, npos otherwise.
  EXPECT_EQ(text.rfind("{\"url\":null,\"result\":1,\"meaning\":\"listed\",\"sources\":[{\"name\":", 0), 0u) << text;
  EXPECT_THAT(text, ::testing::HasSubstr("\"decides\":\"")) << text;
  EXPECT_THAT(text, ::testing::HasSubstr("Internet Explorer")) << text;
}

TEST_F(ResolverTest, EnvironmentThroughTheSystemSettings) {
  setenv("http_proxy", "http://env-proxy.test:3128", 1);
  ASSERT_EQ(waypost_options_set_browser(m_options, "system"), WAYPOST_OK);
  ASSERT_EQ(waypost_resolver_new(m_options, &m_resolver), WAYPOST_OK);
  waypost_result* result = nullptr;
  ASSERT_EQ(waypost_resolver_lookup(m_resolver, "http://www.example.com/", &result), WAYPOST_OK);
  EXPECT_EQ(waypost_result_code(result), 1);
  EXPECT_THAT(Proxies(result), ElementsAre("http://env-proxy.test:3128"));
  EXPECT_STREQ(waypost_result_source(result), "system");
  // The same word that DecisionKindName gives for a manual decision. The "ie" results in
  // ScriptAnswersBecomeUris leave this field empty.
  EXPECT_STREQ(waypost_result_decision(result), "manual");
  EXPECT_STRNE(waypost_result_reason(result), "");
  waypost_result_free(result);
}

TEST_F(ResolverTest, BadArgumentsAreRefusedWithTheirCodes) {
  EXPECT_EQ(waypost_options_set_browser(m_options, "lynx"), WAYPOST_ERROR_UNKNOWN_BROWSER);
  EXPECT_EQ(waypost_options_set_browser(nullptr, "ie"), WAYPOST_ERROR_INVALID_ARGUMENT);
  // The upper bound is inclusive: 86400000 is accepted, one more is refused, and so is 0.
  EXPECT_EQ(waypost_options_set_script_timeout(m_options, 0), WAYPOST_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(waypost_options_set_script_timeout(m_options, 86400001), WAYPOST_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(waypost_options_set_script_timeout(m_options, 86400000), WAYPOST_OK);
  EXPECT_EQ(waypost_options_add_registry_file(m_options, "a.reg:b.reg"), WAYPOST_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(waypost_resolver_new(m_options, nullptr), WAYPOST_ERROR_INVALID_ARGUMENT);
  // Null options are valid and still give a resolver, unlike the null output pointer just before.
  ASSERT_EQ(waypost_resolver_new(nullptr, &m_resolver), WAYPOST_OK);
  // Starts as a non-null pointer that is never read through, so the null check after the refused
  // lookup proves that the call itself cleared it.
  waypost_result* result = reinterpret_cast<waypost_result*>(&m_downloads);
  EXPECT_EQ(waypost_resolver_lookup(m_resolver, nullptr, &result), WAYPOST_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(waypost_resolver_get_proxies(nullptr, "http://a/"), nullptr);
  EXPECT_STREQ(waypost_strerror(WAYPOST_ERROR_UNKNOWN_BROWSER), "unknown browser name");
  EXPECT_STREQ(waypost_strerror(12345), "unknown error code");
  // Nothing to compare: the test passes if both calls return on null.
  waypost_proxies_free(nullptr);
  waypost_result_free(nullptr);
}

// One resolver, eight threads, a thousand lookups each: every lookup is
// answered, and as one thread alone answers it.
TEST_F(ResolverTest, OneResolverAnswersEightThreads) {
  MakeForRegistry("ie-pac.reg");
  const std::vector<std::string> urls = {"http://www.example.com/", "https://www.example.com/",
                                         "http://direct.example/", "http://v6.example/", "http://b.socks.example/"};
  std::vector<std::vector<std::string>> alone;
  // The expected answers are collected before any thread starts. After that `alone` and `urls` are
  // only read, so the threads share them without a lock.
  for (const std::string& url : urls) {
    waypost_result* result = nullptr;
    ASSERT_EQ(waypost_resolver_lookup(m_resolver, url.c_str(), &result), WAYPOST_OK);
    alone.push_back(Proxies(result));
    waypost_result_free(result);
  }
  constexpr int kThreads = 8;
  constexpr int kLookups = 1000;
  std::atomic<int> same{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference, which holds because all threads are joined before these locals go
    // away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLookups; ++i) {
        // Each thread starts at a different offset, so neighbours ask for different URLs at the
        // same step: thread 7 begins at 7 % 5 = 2, thread 3 at 3.
        const size_t which = static_cast<size_t>(t + i) % urls.size();
        waypost_result* result = nullptr;
        if (waypost_resolver_lookup(m_resolver, urls[which].c_str(), &result) != WAYPOST_OK) continue;
        if (Proxies(result) == alone[which]) ++same;
        waypost_result_free(result);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Failed lookups and wrong answers are not counted, so a single one among the 8000 leaves the
  // sum short.
  EXPECT_EQ(same.load(), kThreads * kLookups);
}

}  // namespace
