// Firefox's and Chromium's bypass lists, side by side where they differ.
#include "waypost/sources/bypass_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace waypost::sources {
namespace {

// The URL as the resolver sees it; URLs the one parse refuses (a port out
// of range) are read leniently, so the rules still see a host.
UrlTarget TargetOf(const char* url) {
  if (std::optional<UrlTarget> target = waypost::SplitUrl(url)) return *target;
  const UrlParts parts = SplitUrl(url);
  UrlTarget target;
  target.scheme = parts.scheme;
  target.host = parts.host;
  target.port = parts.port;
  return target;
}

bool Firefox(const char* list, const char* url, std::string* why = nullptr, bool hijack = false) {
  return BypassesProxy(FirefoxBypassRules(list, hijack), TargetOf(url), why);
}

bool Chrome(const char* list, const char* url, std::string* why = nullptr) {
  return BypassesProxy(ChromiumBypassRules({list}, false), TargetOf(url), why);
}

TEST(BypassRulesTest, SplitUrlTakesTheHostABrowserConnectsTo) {
  struct Row {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
  };
  const Row rows[] = {
      {"HTTP://User:pw@WWW.Example.com:8080/x?y#z", "http", "www.example.com", 8080},
      {"https://[2001:DB8::1]/", "https", "2001:db8::1", 443},
      {"https://[2001:db8::1]:8443/", "https", "2001:db8::1", 8443},
      {"ftp://files.example", "ftp", "files.example", 21},
      {"wss://chat.example/socket", "wss", "chat.example", 443},
      {"gopher://old.example/", "gopher", "old.example", 0},
      // A port that is no port: the scheme's port, the host kept.
      {"http://www.example.com:99999/", "http", "www.example.com", 80},
      {"http://a.example@b.example/", "http", "b.example", 80},
      // The request's one parse: a backslash ends the host of http-like
      // schemes, as browsers read it, so the lists never take
      // www.evil.example for a corp.example host; a trailing dot stays for
      // the lists to match.
      {"http://www.evil.example\\.corp.example/", "http", "www.evil.example", 80},
      {"http://localhost./", "http", "localhost.", 80},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const UrlParts parts = SplitUrl(row.url);
    EXPECT_EQ(parts.scheme, row.scheme);
    EXPECT_EQ(parts.host, row.host);
    EXPECT_EQ(parts.port, row.port);
  }
}

TEST(BypassRulesTest, IpBlocksHoldBothFamilies) {
  struct Row {
    const char* block;
    const char* ip;
    bool contains;
  };
  const Row rows[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/24", "192.168.1.77", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"192.168.1.5", "192.168.1.5", true},
      {"192.168.1.5", "192.168.1.6", false},
      {"fe80::/10", "fe80::1", true},
      {"fe80::/10", "fec0::1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      // An IPv4 block never holds an IPv6 address that is not IPv4-mapped.
      {"0.0.0.0/0", "2001:db8::1", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.block) + " " + row.ip);
    const std::optional<IpBlock> block = ParseIpBlock(row.block);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->Contains(*ParseIp(row.ip)), row.contains);
  }
  for (const char* bad : {"10.0.0.0/33", "fe80::/129", "10.0.0.0/", "10.0.0.0/x", "host.example/8", "10.0.0/8"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseIpBlock(bad).has_value());
  }
}

// The same list and URL through both browsers' readers.
TEST(BypassRulesTest, FirefoxAndChromiumReadTheirListsTheirOwnWay) {
  struct Row {
    const char* list;
    const char* url;
    bool firefox;
    bool chrome;
  };
  const Row rows[] = {
      // A bare name: Firefox matches it and its subdomains, on a dot
      // boundary; Chromium only that host.
      {"example.com", "http://example.com/", true, true},
      {"example.com", "http://www.example.com/", true, false},
      {"example.com", "http://badexample.com/", false, false},
      {"example.com", "http://EXAMPLE.com:8080/", true, true},
      // A leading dot or "*.": subdomains only.
      {".example.com", "http://www.example.com/", true, true},
      {".example.com", "http://example.com/", false, false},
      {"*.example.com", "http://a.b.example.com/", true, true},
      {"*.example.com", "http://example.com/", false, false},
      // Chromium's '*' and '?' work anywhere, on IP literals too.
      {"intra*.corp.example", "http://intranet.corp.example/", false, true},
      {"host?.corp.example", "http://host7.corp.example/", false, true},
      {"192.168.*", "http://192.168.4.20/", false, true},
      {"*", "http://203.0.113.9/", false, true},
      {"*", "http://[2001:db8::5]/", false, true},
      // Firefox compares a name only with names, an address only with
      // addresses: "0.1" is no ending of 10.0.0.1 to it. Chromium's pattern
      // reads the literal as text.
      {"0.1", "http://10.0.0.1/", false, false},
      {".0.1", "http://10.0.0.1/", false, true},
      // Separators: Firefox takes blanks and commas, Chromium commas and
      // semicolons.
      {"a.example b.example", "http://b.example/", true, false},
      {"a.example;b.example", "http://b.example/", false, true},
      {"a.example, b.example", "http://b.example/", true, true},
      // Ports.
      {"example.com:8080", "http://example.com:8080/", true, true},
      {"example.com:8080", "http://example.com/", false, false},
      {"www.example.com:443", "https://www.example.com/", true, true},
      // Schemes: only Chromium understands them.
      {"https://www.example.com", "https://www.example.com/", false, true},
      {"https://www.example.com", "http://www.example.com/", false, false},
      {"http://10.0.0.0/8", "http://10.1.2.3/", false, true},
      {"http://10.0.0.0/8", "https://10.1.2.3/", false, false},
      // <local>: hosts without a dot.
      {"<local>", "http://intranet/", true, true},
      {"<local>", "http://intranet.corp/", false, false},
      {"<LOCAL>", "http://intranet/", true, true},
      // IP literals and blocks match only URLs written with an IP.
      {"192.168.0.0/16", "http://192.168.4.20/", true, true},
      {"192.168.0.0/16", "http://192.168.4.20.nip.example/", false, false},
      {"10.1.2.3", "http://10.1.2.3:8080/", true, true},
      {"2001:db8::/32", "http://[2001:db8::5]/", true, true},
      {"[2001:db8::5]", "http://[2001:db8::5]/", true, true},
      {"[2001:db8::]/32", "http://[2001:db8::5]:8080/", true, true},
      // Firefox drops a block of mask 0; Chromium takes every address of
      // the family.
      {"0.0.0.0/0", "http://203.0.113.9/", false, true},
      // Case does not count.
      {"WWW.Example.COM", "http://www.example.com/", true, true},
      // Unreadable entries are dropped, the rest still counts.
      {"bad:port:entry, www.example.com", "http://www.example.com/", true, true},
      {"example.com:99999, other.example", "http://example.com:99999/", false, false},
      // Empty lists bypass nothing but loopback.
      {"", "http://www.example.com/", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("list '") + row.list + "' url " + row.url);
    EXPECT_EQ(Firefox(row.list, row.url), row.firefox);
    EXPECT_EQ(Chrome(row.list, row.url), row.chrome);
  }
}

TEST(BypassRulesTest, LoopbackGoesDirectUnlessTheUserAllowsIt) {
  struct Row {
    const char* url;
    bool firefox;  // with allow_hijacking_localhost false
    bool chrome;   // without <-loopback>
  };
  const Row rows[] = {
      {"http://localhost/", true, true},
      {"http://app.localhost:3000/", true, true},
      {"http://127.0.0.1/", true, true},
      {"http://127.10.20.30/", true, true},
      {"http://[::1]:8080/", true, true},
      // Link-local addresses: Chromium only.
      {"http://169.254.169.254/", false, true},
      {"http://[fe80::1]/", false, true},
      {"http://localhost.example.com/", false, false},
      // The root's trailing dot names the same host (Chromium
      // proxy_bypass_rules_unittest DefaultImplicitRules).
      {"http://localhost./", true, true},
      {"http://foo.localhost./", true, true},
      {"http://[::ffff:127.0.0.1]/", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    std::string why;
    EXPECT_EQ(Firefox("", row.url, &why), row.firefox);
    if (row.firefox) {
      EXPECT_EQ(why, "loopback");
    }
    EXPECT_EQ(Chrome("", row.url), row.chrome);
    // Turned off: only the list counts.
    EXPECT_FALSE(Firefox("", row.url, nullptr, true));
    EXPECT_FALSE(Chrome("<-loopback>", row.url));
  }
  // With the loopback rule off, a list entry still bypasses.
  EXPECT_TRUE(Chrome("<-loopback>;localhost", "http://localhost/"));
  EXPECT_TRUE(Firefox("127.0.0.0/8", "http://127.0.0.1/", nullptr, true));
}

// Chromium reads the list in order and a later rule overrides an earlier one;
// <-loopback> is such a rule (proxy_bypass_rules_unittest).
TEST(BypassRulesTest, ChromiumLaterRulesOverrideEarlierOnes) {
  struct Row {
    const char* test;  // Chromium's test the row comes from
    const char* list;
    const char* url;
    bool bypassed;
  };
  const Row rows[] = {
      {"AddLocalhostThenRemoveImplicit", "localhost; <-loopback>", "http://localhost/", false},
      {"AddLocalhostThenRemoveImplicit", "localhost; <-loopback>", "http://127.0.0.1/", false},
      {"RemoveImplicitAndAddLocalhost", "<-loopback>; localhost", "http://localhost/", true},
      {"RemoveImplicitAndAddLocalhost", "<-loopback>; localhost", "http://localhost./", false},
      {"RemoveImplicitAndAddLocalhost", "<-loopback>; localhost", "http://[::1]/", false},
      {"RemoveImplicitAndAddLocalhost", "<-loopback>; localhost", "http://169.254.3.2/", false},
      {"NegativeWinLoopback", "www.example.com;<-loopback>", "http://www.example.com/", true},
      {"NegativeWinLoopback", "www.example.com;<-loopback>", "http://[fe80::8]/", false},
      {"BypassSimpleHostnames", "<-loopback>; <local>", "http://example/", true},
      {"BypassSimpleHostnames", "<-loopback>; <local>", "http://localhost/", true},
      {"BypassSimpleHostnames", "<-loopback>; <local>", "http://example./", false},
      {"BypassSimpleHostnames", "<-loopback>; <local>", "http://127.0.0.1/", false},
      {"(order)", "<local>; <-loopback>", "http://localhost/", false},
      {"(order)", "<local>; <-loopback>", "http://intranet/", true},
      {"(order)", "127.0.0.1; <-loopback>; 127.0.0.1", "http://127.0.0.1/", true},
      {"LoopbackAndLocalCaseInsensitive", "<-LoopBacK>", "http://localhost/", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.test) + ": list '" + row.list + "' url " + row.url);
    EXPECT_EQ(Chrome(row.list, row.url), row.bypassed);
  }
}

// Firefox's entries with an address block and a port
// (TestProtocolProxyService LoadHostFilters).
TEST(BypassRulesTest, FirefoxBlocksWithAPort) {
  struct Row {
    const char* list;
    const char* url;
    bool bypassed;
  };
  const char* kList = "example.com, 1.2.3.4/16, [2001::1], 10.0.0.0/8, 2.3.0.0/16:7777, [abcd::1]/64:123, *.test.com";
  const Row rows[] = {
      {kList, "http://example.com/", true},
      {kList, "https://10.2.3.4/", true},
      {kList, "http://1.2.3.4:8080/", true},
      {kList, "http://[2001::1]/", true},
      {kList, "http://2.3.4.5:7777/", true},
      {kList, "http://2.3.4.5/", false},
      {kList, "http://[abcd::2]:123/", true},
      {kList, "http://[abcd::2]/", false},
      {kList, "http://bla.test.com/", true},
      {kList, "http://test/", false},
      {kList, "http://blabla.com:10/", false},
      {"<local> blabla.com:10", "http://blabla.com:10/", true},
      // Nothing odd takes every host (the same test's "weird input").
      {"a b c abc:1x2, ,, * ** *.* *:10 :20 :40/12 */12:90", "http://www.example.org:10/", false},
      {"2.3.0.0/16:77777", "http://2.3.4.5:77777/", false},
      {"2.3.0.0/16:x", "http://2.3.4.5/", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("list '") + row.list + "' url " + row.url);
    EXPECT_EQ(Firefox(row.list, row.url), row.bypassed);
  }
}

TEST(BypassRulesTest, NamesTheEntryThatMatched) {
  std::string why;
  EXPECT_TRUE(Firefox("localhost, .corp.example, 10.0.0.0/8", "http://wiki.corp.example/", &why));
  EXPECT_EQ(why, ".corp.example");
  EXPECT_TRUE(Chrome("*.corp.example;10.0.0.0/8", "http://10.2.3.4/", &why));
  EXPECT_EQ(why, "10.0.0.0/8");
}

}  // namespace
}  // namespace waypost::sources
