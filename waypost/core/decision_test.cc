// Decisions as data: the one bypass matcher and the scheme choice of manual
// proxies.
#include "waypost/core/decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waypost/core/request_url.h"

namespace waypost {
namespace {

using Kind = BypassRule::Kind;

// Builds bypass rules, manual proxy lists and decisions by hand and checks what the matcher, the
// scheme choice and the one-line description make of them. URLs pass through SplitUrl first, so
// the bypass tests cover the URL splitting together with BypassesProxy. This helper puts port and
// scheme last, with defaults that match any port and scheme, so most rows name just a kind and a
// value. The remaining fields of the rule keep their defaults, `except_loopback` off among them.
BypassRule Rule(Kind kind, std::string value, int port = 0, std::string scheme = {}) {
  BypassRule rule;
  rule.kind = kind;
  rule.value = std::move(value);
  rule.port = port;
  rule.scheme = std::move(scheme);
  return rule;
}

// Each row tries one rule against one URL. Most kinds get a URL they take and a near miss they
// must refuse, so a matcher that is too wide fails as surely as one that is too narrow.
TEST(DecisionTest, BypassRulesMatchAsTheirKindSays) {
  struct Row {
    const char* label;
    BypassRule rule;
    const char* url;
    bool direct;
  };
  // The near misses mark the borders between kinds. "badexample.com" ends in "example.com", but
  // the character before it is 'a' to 'z' rather than a dot, so kDomain refuses it, while kSuffix
  // takes "notexample.com" because it asks for no dot. "[::1]" holds no dot either, yet kLocal
  // must refuse it since it is an address. The last row relies on `trailing_dot_counts` being off
  // by default.
  const Row rows[] = {
      // The kinds the readings choose between; the "not" column of the header.
      {"all", Rule(Kind::kAll, ""), "http://anything.example/", true},
      {"exact host", Rule(Kind::kExact, "example.com"), "http://example.com/", true},
      {"exact: no subdomain", Rule(Kind::kExact, "example.com"), "http://www.example.com/", false},
      {"domain: itself", Rule(Kind::kDomain, "example.com"), "http://example.com/", true},
      {"domain: subdomain", Rule(Kind::kDomain, "example.com"), "http://a.b.example.com/", true},
      {"domain: not a longer name", Rule(Kind::kDomain, "example.com"), "http://badexample.com/", false},
      {"suffix: any text before (Chromium's *suffix)", Rule(Kind::kSuffix, "example.com"), "http://notexample.com/",
       true},
      {"suffix: not another ending", Rule(Kind::kSuffix, "example.com"), "http://example.org/", false},
      {"pattern star", Rule(Kind::kPattern, "*.corp.*"), "http://a.corp.example/", true},
      {"pattern needs its dots", Rule(Kind::kPattern, "*.corp.*"), "http://corp.example/", false},
      {"pattern question mark", Rule(Kind::kPattern, "host?.lan"), "http://host7.lan/", true},
      {"address block v4", Rule(Kind::kAddress, "10.0.0.0/8"), "http://10.1.2.3/", true},
      {"address block: names never resolve", Rule(Kind::kAddress, "10.0.0.0/8"), "http://ten.example/", false},
      {"address block v6", Rule(Kind::kAddress, "2001:db8::/32"), "http://[2001:db8:5::1]/", true},
      {"single address", Rule(Kind::kAddress, "192.168.1.10"), "http://192.168.1.11/", false},
      {"local: no dot", Rule(Kind::kLocal, ""), "http://intranet/", true},
      {"local: dotted name", Rule(Kind::kLocal, ""), "http://intranet.corp/", false},
      {"local: not an IPv6 literal", Rule(Kind::kLocal, ""), "http://[::1]/", false},
      {"port must match", Rule(Kind::kExact, "example.com", 8080), "http://example.com/", false},
      {"port matches", Rule(Kind::kExact, "example.com", 8080), "http://example.com:8080/", true},
      {"scheme must match", Rule(Kind::kAll, "", 0, "https"), "http://example.com/", false},
      {"trailing dot of the URL ignored", Rule(Kind::kExact, "example.com"), "http://example.com./", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::optional<UrlTarget> target = SplitUrl(row.url);
    // ASSERT rather than EXPECT: a URL that does not split ends the test here, before the empty
    // optional would be dereferenced below.
    ASSERT_TRUE(target.has_value()) << row.url;
    // Made afresh for each row, with the loopback rule at its default kProxied. A true answer can
    // therefore come from the row's own rule alone, which the "[::1]" row depends on.
    BypassRules bypass;
    bypass.rules = {row.rule};
    EXPECT_EQ(BypassesProxy(bypass, *target, nullptr), row.direct) << row.url;
  }
}

// The rows carry no bypass rules at all, so the answer rests on the loopback setting; the reversed
// list is checked separately at the end.
TEST(DecisionTest, LoopbackRuleAndReversedList) {
  struct Row {
    const char* label;
    LoopbackRule loopback;
    const char* url;
    bool direct;
  };
  const Row rows[] = {
      {"curl proxies localhost", LoopbackRule::kProxied, "http://localhost/", false},
      {"Firefox: localhost", LoopbackRule::kDirect, "http://localhost/", true},
      {"Firefox: a.localhost", LoopbackRule::kDirect, "http://a.localhost/", true},
      {"Firefox: 127.1.2.3", LoopbackRule::kDirect, "http://127.1.2.3/", true},
      {"Firefox: ::1", LoopbackRule::kDirect, "http://[::1]:8080/", true},
      {"Firefox proxies link-local", LoopbackRule::kDirect, "http://169.254.1.1/", false},
      {"Chromium: link-local v4", LoopbackRule::kDirectLinkLocal, "http://169.254.1.1/", true},
      {"Chromium: link-local v6", LoopbackRule::kDirectLinkLocal, "http://[fe80::1]/", true},
      {"not loopback", LoopbackRule::kDirectLinkLocal, "http://localhost.example/", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    BypassRules bypass;
    bypass.loopback = row.loopback;
    std::string why;
    EXPECT_EQ(BypassesProxy(bypass, *SplitUrl(row.url), &why), row.direct);
    // The reason is compared just for direct rows; the test asks nothing of `why` when no rule
    // matched.
    if (row.direct) {
      EXPECT_EQ(why, "loopback");
    }
  }

  // KDE's ReversedException: only the listed hosts use the proxy.
  BypassRules reversed;
  reversed.reversed = true;
  reversed.rules = {Rule(Kind::kDomain, "corp.example")};
  EXPECT_FALSE(BypassesProxy(reversed, *SplitUrl("http://www.corp.example/"), nullptr));
  EXPECT_TRUE(BypassesProxy(reversed, *SplitUrl("http://www.example.org/"), nullptr));
}

// One rule set is filled step by step, so the order counts: https must be asked once before the
// fallback is set and again after it.
TEST(DecisionTest, ManualProxiesByScheme) {
  const ProxyEntry http{ProxyKind::kHttp, "http.example", 3128};
  const ProxyEntry socks{ProxyKind::kSocks5, "socks.example", 1080};
  ManualProxyRules rules;
  rules.http = {http};
  EXPECT_EQ(rules.ForScheme("http"), ProxyEntryList{http});
  // A default-made ProxyEntry stands for DIRECT, so the expected answer is a list of one entry,
  // not an empty list.
  EXPECT_EQ(rules.ForScheme("https"), ProxyEntryList{ProxyEntry{}}) << "no https proxy and no fallback: direct";
  rules.fallback = {socks};
  EXPECT_EQ(rules.ForScheme("https"), ProxyEntryList{socks});
  // ManualProxyRules has no list for gopher, so an unknown scheme must reach the fallback too.
  EXPECT_EQ(rules.ForScheme("gopher"), ProxyEntryList{socks});
  EXPECT_EQ(rules.ForScheme("http"), ProxyEntryList{http}) << "a scheme's own proxy wins over the fallback";
}

// The scheme lists left empty do not show in the line, and neither does the `why` text.
TEST(DecisionTest, DescribedInOneLine) {
  ManualProxyRules proxies;
  proxies.http = {ProxyEntry{ProxyKind::kHttp, "p", 3128}};
  proxies.fallback = {ProxyEntry{ProxyKind::kSocks5, "s", 1080}};
  BypassRules bypass;
  bypass.rules = {Rule(Kind::kDomain, "corp.example"), Rule(Kind::kLocal, "")};
  bypass.loopback = LoopbackRule::kDirect;
  EXPECT_EQ(DescribeDecision(Decision::Manual(proxies, bypass, "why")),
            "manual http=[PROXY p:3128] fallback=[SOCKS5 s:1080] bypass=[domain corp.example, local] loopback=direct");
  EXPECT_EQ(DescribeDecision(Decision::Script("http://pac/p.pac", "why", true)), "script http://pac/p.pac (mandatory)");
  EXPECT_EQ(DescribeDecision(Decision::Undetermined("no settings")), "undetermined");
  // `why` is for people: two decisions that act alike are equal.
  EXPECT_EQ(Decision::Direct("a"), Decision::Direct("b"));
  // Both carry the same `why`, so the difference must come from the kind.
  EXPECT_NE(Decision::Direct("a"), Decision::Discovery("a"));
}

}  // namespace
}  // namespace waypost
