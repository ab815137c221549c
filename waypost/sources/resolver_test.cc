// The resolver: a decision and a URL in, GetProxy's answer and the whole list
// out. The script evaluator is the harness's fake: what matters here is that
// the resolver asks it, and with which URL.
#include "waypost/sources/resolver.h"

#include <gtest/gtest.h>

#include <string>

#include "waypost/sources/wpad.h"
#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;

// Runs hand-built decisions through ResolveDecision and compares the answer as one short string,
// the result first and then the proxy list. Manual and Domain build the decisions, and Resolve
// wraps a URL in a request that asks for the whole list. The harness logs the script URLs it is
// asked about in `decided`, so a test can also show that no script was consulted. The WPAD lookup
// is set through a free function outside the harness, so the test that replaces it has to put it
// back.
const ProxyEntry kHttp{ProxyKind::kHttp, "http.example", 3128};
const ProxyEntry kHttps{ProxyKind::kHttps, "tls.example", 443};
const ProxyEntry kSocks{ProxyKind::kSocks5, "socks.example", 1080};

// Only the http and fallback lists are filled, so the row's URL scheme picks the case: with
// {kHttp} and no fallback an https URL goes direct, while an ftp URL with {kSocks} as fallback
// gets the SOCKS entry.
Decision Manual(ProxyEntryList http, ProxyEntryList fallback, std::vector<BypassRule> rules = {}) {
  ManualProxyRules proxies;
  proxies.http = std::move(http);
  proxies.fallback = std::move(fallback);
  BypassRules bypass;
  bypass.rules = std::move(rules);
  return Decision::Manual(std::move(proxies), std::move(bypass), "manual settings");
}

BypassRule Domain(std::string value) {
  BypassRule rule;
  rule.kind = BypassRule::Kind::kDomain;
  rule.value = std::move(value);
  return rule;
}

// `target` must be split from the same `url`, because the request carries both forms. `whole_list`
// keeps entries in the answer even where the result is 0, as the SOCKS and TLS rows expect.
ProxyAnswer Resolve(SourceHarness& h, const Decision& decision, const char* url, int hostSize = 1023) {
  ProxyRequest request;
  request.url = url;
  request.host_size = hostSize;
  request.whole_list = true;
  request.target = SplitUrl(url);
  return ResolveDecision("Test", decision, request, h.services);
}

TEST(ResolverTest, DecisionAndUrlToAnswer) {
  struct Row {
    const char* label;
    Decision decision;
    const char* url;
    const char* answer;  // result, then the whole list
  };
  const Row rows[] = {
      {"direct", Decision::Direct("none"), "http://a.example/", "1 DIRECT"},
      {"undetermined", Decision::Undetermined("no settings"), "http://a.example/", "0"},
      {"manual http", Manual({kHttp}, {}), "http://a.example/", "1 PROXY http.example:3128"},
      {"manual: no https proxy, no fallback", Manual({kHttp}, {}), "https://a.example/", "1 DIRECT"},
      // GetProxy's rule, applied once: the list keeps what GetProxy cannot hand out.
      {"manual: SOCKS fallback is not GetProxy's", Manual({kHttp}, {kSocks}), "ftp://a.example/",
       "0 SOCKS5 socks.example:1080"},
      {"manual: a TLS proxy is not GetProxy's", Manual({kHttps}, {}), "http://a.example/", "0 HTTPS tls.example:443"},
      {"manual: the first entry decides", Manual({kHttp, ProxyEntry{}}, {}), "http://a.example/",
       "1 PROXY http.example:3128;DIRECT"},
      {"bypass first", Manual({kHttp}, {}, {Domain("corp.example")}), "http://www.corp.example/", "1 DIRECT"},
      {"bypass: other hosts use the proxy", Manual({kHttp}, {}, {Domain("corp.example")}), "http://corp.example.org/",
       "1 PROXY http.example:3128"},
      {"manual: a URL without a host", Manual({kHttp}, {}), "not a url", "0"},
      {"system without a reading", Decision::System("type 5"), "http://a.example/", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A fresh harness for each row keeps one row's diagnostics and script log out of the next
    // row's checks.
    SourceHarness h;
    const ProxyAnswer answer = Resolve(h, row.decision, row.url);
    EXPECT_EQ(Describe(answer), row.answer) << h.diagnostics.All();
    EXPECT_TRUE(h.scripts.decided.empty());
  }
}

TEST(ResolverTest, AnUndeterminedDecisionKeepsItsBypassRules) {
  // curl reads no_proxy before it fails on a proxy it refuses.
  Decision refused = Decision::Undetermined("curl refuses the proxy");
  // The rules are added afterwards because the Undetermined call here takes only the reason.
  refused.bypass.rules = {Domain("corp.example")};
  SourceHarness h;
  EXPECT_EQ(Describe(Resolve(h, refused, "http://www.corp.example/")), "1 DIRECT");
  EXPECT_EQ(Describe(Resolve(h, refused, "http://www.example.com/")), "0");
}

TEST(ResolverTest, HostCutToTheCallersBuffer) {
  SourceHarness h;
  const ProxyAnswer answer = Resolve(h, Manual({kHttp}, {}), "http://a.example/", 4);
  // The limit of 4 counts characters of the name: "http.example" is cut to "http", with no place
  // taken off for a terminator.
  EXPECT_EQ(answer.host, "http");
  EXPECT_EQ(answer.entries, ProxyEntryList{kHttp}) << "the whole list keeps the whole name";
}

TEST(ResolverTest, ScriptsAndDiscoveryAskTheEvaluator) {
  SourceHarness h;
  const ProxyAnswer script = Resolve(h, Decision::Script("pac.corp.example/p.pac", "auto"), "http://a.example/");
  EXPECT_EQ(Describe(script), "1 PROXY from-script.example:8080");
  // ASSERT rather than EXPECT, since the next line indexes the list and must not run when it is
  // empty.
  ASSERT_EQ(h.scripts.decided.size(), 1u);
  EXPECT_EQ(h.scripts.decided[0], "http://pac.corp.example/p.pac") << "the resolver completes the location";

  // A bypassed URL never reaches the script (Firefox's no_proxies_on).
  Decision bypassed = Decision::Script("http://pac/p.pac", "auto");
  bypassed.bypass.rules = {Domain("a.example")};
  EXPECT_EQ(Describe(Resolve(h, bypassed, "http://a.example/")), "1 DIRECT");
  // The count is still 1 from the first request, which shows that the bypass was applied before
  // the evaluator was asked.
  EXPECT_EQ(h.scripts.decided.size(), 1u);

  SetWpadResolver([](const char* host) { return std::string(host) == "wpad"; });
  ForgetWpadFailure();
  (void)Resolve(h, Decision::Discovery("auto, no URL"), "http://a.example/");
  // Put back before the ASSERT below, which leaves the function on failure and would otherwise
  // keep the fake lookup installed for later tests.
  SetWpadResolver(nullptr);
  ASSERT_EQ(h.scripts.decided.size(), 2u);
  EXPECT_EQ(h.scripts.decided[1], kWpadUrl);
}

}  // namespace
}  // namespace waypost
