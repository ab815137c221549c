// The bypass lists as each consumer reads them, as tables of entries and
// URL -> direct or not; each row names the code it follows.
#include "waypost/sources/desktop_decision.h"

#include <gtest/gtest.h>

namespace waypost::sources {
namespace {

struct Row {
  const char* label;
  BypassStyle style;
  std::vector<std::string> entries;
  const char* url;
  bool direct;
};

TEST(BypassListTest, EachConsumersRules) {
  using S = BypassStyle;
  const Row rows[] = {
      // Chromium, ProxyBypassRules as GNOME's ignore-hosts give them.
      {"ProxyBypassRules: exact name", S::kChromium, {"example.com"}, "http://example.com/", true},
      {"ProxyBypassRules: no implicit suffix", S::kChromium, {"example.com"}, "http://www.example.com/", false},
      {"ProxyBypassRules: wildcard", S::kChromium, {"*.corp.example"}, "http://a.corp.example/", true},
      {"ProxyBypassRules: CIDR", S::kChromium, {"10.0.0.0/8"}, "http://10.1.2.3/", true},
      {"ProxyBypassRules: loopback is implied", S::kChromium, {}, "http://localhost/", true},
      // Chromium's suffix rewrite of no_proxy and NoProxyFor.
      {"RewriteRulesForSuffixMatching: a suffix", S::kChromiumSuffix, {"example.com"}, "http://www.example.com/",
       true},
      {"RewriteRulesForSuffixMatching: not on a dot boundary", S::kChromiumSuffix, {"example.com"},
       "http://notexample.com/", true},
      {"RewriteRulesForSuffixMatching: addresses stay", S::kChromiumSuffix, {"10.0.0.0/8,192.168.1.1"},
       "http://192.168.1.1/", true},
      {"RewriteRulesForSuffixMatching: a port stays", S::kChromiumSuffix, {"build.example:8080"},
       "http://build.example/", false},
      {"ProxyBypassRules: '*' in a list is every host (oracle: env-no-proxy-star-in-list)", S::kChromiumSuffix,
       {"other.example,*"}, "http://www.example.com/", true},
      // Firefox, the environment's no_proxy.
      {"IsInNoProxyList: a plain suffix (oracle: env-no-proxy-suffix)", S::kFirefoxEnvironment, {"example.com"},
       "http://notexample.com/", true},
      {"IsInNoProxyList: no blocks", S::kFirefoxEnvironment, {"10.0.0.0/8"}, "http://10.1.2.3/", false},
      {"IsInNoProxyList: host:port, that port", S::kFirefoxEnvironment, {"build.example:8080"},
       "http://build.example:8080/", true},
      {"IsInNoProxyList: host:port, another port", S::kFirefoxEnvironment, {"build.example:8080"},
       "http://build.example/", false},
      {"IsInNoProxyList: blanks are dropped (oracle: env-no-proxy-blanks)", S::kFirefoxEnvironment,
       {"a.example b.example"}, "http://a.example/", false},
      {"IsInNoProxyList: '*' only as the whole value", S::kFirefoxEnvironment, {"*"}, "http://w.example/", true},
      {"IsInNoProxyList: an empty entry matches nothing", S::kFirefoxEnvironment, {"a.example,,b.example"},
       "http://w.example/", false},
      // Firefox, GSettings' ignore-hosts.
      {"HostIgnoredByProxy: exact", S::kFirefoxGnome, {"example.com"}, "http://www.example.com/", false},
      {"HostIgnoredByProxy: *suffix", S::kFirefoxGnome, {"*.corp.example"}, "http://a.corp.example/", true},
      {"HostIgnoredByProxy: a v4 block", S::kFirefoxGnome, {"10.0.0.0/8"}, "http://10.1.2.3/", true},
      {"HostIgnoredByProxy: a v6 block", S::kFirefoxGnome, {"fd00::/8"}, "http://[fd12::1]/", true},
      {"HostIgnoredByProxy: outside the block", S::kFirefoxGnome, {"10.0.0.0/8"}, "http://11.1.2.3/", false},
      // curl's lib/noproxy.c.
      {"noproxy.c: dot boundary", S::kCurl, {"example.com"}, "http://notexample.com/", false},
      {"noproxy.c: subdomain", S::kCurl, {"example.com"}, "http://www.example.com/", true},
      {"noproxy.c: leading dot", S::kCurl, {".example.com"}, "http://example.com/", true},
      {"noproxy.c: no ports (oracle: env-no-proxy-port)", S::kCurl, {"build.example:8080"},
       "http://build.example:8080/", false},
      {"noproxy.c: no wildcards", S::kCurl, {"*.corp.example"}, "http://a.corp.example/", false},
      {"noproxy.c: a blank ends the list", S::kCurl, {"a.example b.example"}, "http://b.example/", false},
      {"noproxy.c: blanks around commas", S::kCurl, {" a.example , b.example "}, "http://b.example/", true},
      {"noproxy.c: CIDR", S::kCurl, {"10.0.0.0/8"}, "http://10.1.2.3/", true},
      {"noproxy.c: IPv6 block", S::kCurl, {"2001:db8::/32"}, "http://[2001:db8:5::1]/", true},
      {"noproxy.c: a bad prefix matches nothing", S::kCurl, {"10.0.0.0/8x"}, "http://10.1.2.3/", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    BypassList list;
    list.style = row.style;
    list.entries = row.entries;
    EXPECT_EQ(list.SendsDirect(SplitUrl(row.url), nullptr), row.direct);
    list.reversed = true;
    EXPECT_EQ(list.SendsDirect(SplitUrl(row.url), nullptr), !row.direct);
  }
}

}  // namespace
}  // namespace waypost::sources
