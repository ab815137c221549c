// The readings' bypass lists against URLs: each consumer's rules, as tables
// of list, URL -> direct or not. Rows name the code they follow.
#include <gtest/gtest.h>

#include "waypost/core/request_url.h"
#include "waypost/sources/bypass_rules.h"
#include "waypost/sources/chromium_reading.h"
#include "waypost/sources/curl_reading.h"
#include "waypost/sources/firefox_reading.h"

namespace waypost::sources {
namespace {

struct Row {
  const char* label;
  BypassRules rules;
  const char* url;
  bool direct;
};

void Check(const Row& row) {
  SCOPED_TRACE(row.label);
  const std::optional<UrlTarget> target = waypost::SplitUrl(row.url);
  ASSERT_TRUE(target);
  EXPECT_EQ(BypassesProxy(row.rules, *target, nullptr), row.direct);
}

BypassRules Chromium(std::vector<std::string> entries) { return ChromiumBypassRules(entries, false); }
BypassRules ChromiumSuffix(std::string list) { return ChromiumBypassRules({std::move(list)}, true); }

// Firefox's lists come out of its reading: no_proxy scoped to the schemes
// the environment decides, ignore-hosts to the ones GSettings decide.
BypassRules FirefoxNoProxy(std::string list) {
  DesktopSettings s;
  s.environment = {{"http_proxy", "http://p.example:3128"}, {"no_proxy", std::move(list)}};
  return ReadAsFirefox(s).bypass;
}

BypassRules FirefoxIgnoreHosts(std::vector<std::string> hosts) {
  DesktopSettings s;
  s.gnome = GnomeSettings{};
  s.gnome->mode = "manual";
  s.gnome->http = {"p.example", 3128};
  s.gnome->ignore_hosts = std::move(hosts);
  return ReadAsFirefox(s).bypass;
}

TEST(ReadingBypassTest, Chromium) {
  const Row rows[] = {
      {"ProxyBypassRules: exact name", Chromium({"example.com"}), "http://example.com/", true},
      {"ProxyBypassRules: no implicit suffix", Chromium({"example.com"}), "http://www.example.com/", false},
      {"ProxyBypassRules: wildcard", Chromium({"*.corp.example"}), "http://a.corp.example/", true},
      {"ProxyBypassRules: '.suffix'", Chromium({".corp.example"}), "http://a.corp.example/", true},
      {"ProxyBypassRules: CIDR", Chromium({"10.0.0.0/8"}), "http://10.1.2.3/", true},
      {"ProxyBypassRules: a scheme", Chromium({"https://secure.example"}), "http://secure.example/", false},
      {"ProxyBypassRules: <local>", Chromium({"<local>"}), "http://intranet/", true},
      {"ProxyBypassRules: loopback and link-local implied", Chromium({}), "http://169.254.1.1/", true},
      {"ProxyBypassRules: <-loopback>", Chromium({"<-loopback>"}), "http://localhost/", false},
      {"RewriteRulesForSuffixMatching: a suffix", ChromiumSuffix("example.com"), "http://www.example.com/", true},
      {"RewriteRulesForSuffixMatching: not on a dot boundary (oracle: env-no-proxy-suffix)",
       ChromiumSuffix("example.com"), "http://notexample.com/", true},
      {"RewriteRulesForSuffixMatching: addresses stay addresses", ChromiumSuffix("10.0.0.0/8,192.168.1.1"),
       "http://192.168.1.10/", false},
      {"RewriteRulesForSuffixMatching: a port stays (oracle: env-no-proxy-port)", ChromiumSuffix("build.example:8080"),
       "http://build.example/", false},
      {"ProxyBypassRules: '*' in a list is every host (oracle: env-no-proxy-star-in-list)",
       ChromiumSuffix("other.example,*"), "http://www.example.com/", true},
      {"ProxyBypassRules: blanks are no separator (oracle: env-no-proxy-blanks)", ChromiumSuffix("a.example b.example"),
       "http://a.example/", false},
  };
  for (const Row& row : rows) Check(row);
}

TEST(ReadingBypassTest, Firefox) {
  const Row rows[] = {
      {"IsInNoProxyList: a plain suffix (oracle: env-no-proxy-suffix)", FirefoxNoProxy("example.com"),
       "http://notexample.com/", true},
      {"IsInNoProxyList: no blocks (oracle: env-no-proxy-suffix)", FirefoxNoProxy("10.0.0.0/8"), "http://10.1.2.3/",
       false},
      {"IsInNoProxyList: host:port, that port", FirefoxNoProxy("build.example:8080"), "http://build.example:8080/",
       true},
      {"IsInNoProxyList: host:port, another port", FirefoxNoProxy("build.example:8080"), "http://build.example/",
       false},
      {"IsInNoProxyList: blanks are dropped (oracle: env-no-proxy-blanks)", FirefoxNoProxy("a.example b.example"),
       "http://a.example/", false},
      {"IsInNoProxyList: '*' only as the whole value", FirefoxNoProxy("*"), "http://w.example/", true},
      {"IsInNoProxyList: '*' in a list is a suffix no host has (oracle: env-no-proxy-star-in-list)",
       FirefoxNoProxy("other.example,*"), "http://w.example/", false},
      {"sound form: an empty entry matches nothing", FirefoxNoProxy("a.example,,b.example"), "http://w.example/",
       false},
      {"IsInNoProxyList: only for the schemes the environment decides", FirefoxNoProxy("example.com"),
       "https://www.example.com/", false},
      {"HostIgnoredByProxy: exact (oracle: gnome-ignore-hosts-no-env)", FirefoxIgnoreHosts({"example.com"}),
       "http://www.example.com/", false},
      {"HostIgnoredByProxy: *suffix", FirefoxIgnoreHosts({"*.corp.example"}), "http://a.corp.example/", true},
      {"HostIgnoredByProxy: a v4 block", FirefoxIgnoreHosts({"10.0.0.0/8"}), "http://10.1.2.3/", true},
      {"HostIgnoredByProxy: a v6 block", FirefoxIgnoreHosts({"fd00::/8"}), "http://[fd12::1]/", true},
      {"HostIgnoredByProxy: outside the block", FirefoxIgnoreHosts({"10.0.0.0/8"}), "http://11.1.2.3/", false},
  };
  for (const Row& row : rows) Check(row);
}

TEST(ReadingBypassTest, Curl) {
  const Row rows[] = {
      {"noproxy.c: dot boundary", CurlBypassRules("example.com"), "http://notexample.com/", false},
      {"noproxy.c: subdomain", CurlBypassRules("example.com"), "http://www.example.com/", true},
      {"noproxy.c: leading dot", CurlBypassRules(".example.com"), "http://example.com/", true},
      {"noproxy.c: trailing dots", CurlBypassRules("corp.example."), "http://wiki.corp.example./", true},
      {"noproxy.c: no ports (oracle: env-no-proxy-port)", CurlBypassRules("build.example:8080"),
       "http://build.example:8080/", false},
      {"noproxy.c: no wildcards (oracle: env-no-proxy-star-in-list)", CurlBypassRules("*.corp.example"),
       "http://a.corp.example/", false},
      {"noproxy.c: '*' only alone", CurlBypassRules("localhost,*"), "http://w.example/", false},
      {"noproxy.c: a blank ends the list", CurlBypassRules("a.example b.example"), "http://b.example/", false},
      {"noproxy.c: blanks around commas", CurlBypassRules(" a.example , b.example "), "http://b.example/", true},
      {"noproxy.c: CIDR", CurlBypassRules("10.0.0.0/8"), "http://10.1.2.3/", true},
      {"noproxy.c: /0 on IPv4 is the address itself", CurlBypassRules("0.0.0.0/0"), "http://10.1.2.3/", false},
      {"noproxy.c: more than 32 bits on IPv4 matches nothing", CurlBypassRules("10.1.2.3/33"), "http://10.1.2.3/",
       false},
      {"noproxy.c: IPv6 block", CurlBypassRules("2001:db8::/32"), "http://[2001:db8:5::1]/", true},
      {"noproxy.c: a bad prefix matches nothing", CurlBypassRules("10.0.0.0/8x"), "http://10.1.2.3/", false},
      {"noproxy.c: names never match addresses", CurlBypassRules("localhost"), "http://127.0.0.1/", false},
  };
  for (const Row& row : rows) Check(row);
}

}  // namespace
}  // namespace waypost::sources
