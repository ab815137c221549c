// The desktops' exception lists (GNOME's ignore-hosts, KDE's NoProxyFor) as
// DesktopBypassRules reads them, and the URL parse they are matched against.
#include <gtest/gtest.h>

#include "waypost/core/request_url.h"
#include "waypost/sources/desktop_reading.h"

namespace waypost {
namespace {

TEST(SplitUrlTest, TakesSchemeHostAndPort) {
  struct Row {
    const char* url;
    const char* expected;  // "scheme host port", or "-" for nullopt
  } rows[] = {
      {"http://www.example.com/a?b", "http www.example.com 80"},
      {"HTTPS://User:pw@WWW.Example.com.:8443/x", "https www.example.com 8443"},
      {"ftp://files.example", "ftp files.example 21"},
      {"http://[2001:DB8::1]/", "http 2001:db8::1 80"},
      {"http://[::1]:8080", "http ::1 8080"},
      {"gopher://g.example", "gopher g.example 0"},
      // The host the browser connects to: '\\' ends it as '/' does, before
      // any user information.
      {"http://www.evil.example\\.corp.example/", "http www.evil.example 80"},
      {"HTTPS://www.evil.example\\@wiki.corp.example/", "https www.evil.example 443"},
      {"wss://chat.evil.example\\x", "wss chat.evil.example 443"},
      // Not URLs we can place.
      {"www.example.com", "-"},
      {"http://", "-"},
      {"http://h:99999/", "-"},
      {"http://[::1/", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const std::optional<UrlTarget> t = SplitUrl(row.url);
    EXPECT_EQ(t ? t->scheme + " " + t->host + " " + std::to_string(t->port) : "-", row.expected);
  }
}

// Rows in the manner of curl's unit test for its no_proxy matcher.
TEST(DesktopBypassRulesTest, MatchesAsCurlDoes) {
  struct Row {
    const char* url;
    const char* list;
    bool match;
  } rows[] = {
      // "*" alone, and an empty list.
      {"http://anything.example/", "*", true},
      {"http://anything.example/", "", false},
      {"http://anything.example/", "*.", false},
      // Names: exact, subdomain on a dot boundary, never a mere suffix.
      {"http://example.com/", "example.com", true},
      {"http://www.example.com/", "example.com", true},
      {"http://nonexample.com/", "example.com", false},
      {"http://www.example.com/", ".example.com", true},
      {"http://example.com/", ".example.com", true},
      {"http://nonexample.com/", ".example.com", false},
      {"http://a.b.example.com/", "*.example.com", true},
      {"http://EXAMPLE.com./", "example.COM", true},
      {"http://example.com/", "example.com.", true},
      {"http://example.co/", "example.com", false},
      // Lists: commas and blanks.
      {"http://intra.corp/", "localhost, .corp.example intra.corp", true},
      {"http://x.corp.example/", "localhost,.corp.example", true},
      {"http://corp.example.org/", "localhost,.corp.example", false},
      // Patterns as GNOME and KDE users write them.
      {"http://a.corp.example/", "*.corp.*", true},
      {"http://corp.example/", "*corp*", true},
      // host:port.
      {"http://example.com:8080/", "example.com:8080", true},
      {"http://example.com/", "example.com:8080", false},
      {"https://example.com/", "example.com:443", true},
      // IPv4 literals and blocks; names are never resolved.
      {"http://192.168.1.10/", "192.168.1.10", true},
      {"http://192.168.1.11/", "192.168.1.10", false},
      {"http://10.1.2.3/", "10.0.0.0/8", true},
      {"http://11.1.2.3/", "10.0.0.0/8", false},
      {"http://172.16.5.4/", "172.16.0.0/12", true},
      {"http://172.32.0.1/", "172.16.0.0/12", false},
      {"http://127.0.0.1:8080/", "127.0.0.1:8080", true},
      {"http://localhost/", "127.0.0.0/8", false},
      {"http://10.1.2.3/", "10.0.0.0/33", false},
      {"http://1.2.3.4/", "0.0.0.0/0", true},
      // IPv6 literals and blocks, with or without brackets.
      {"http://[::1]/", "::1", true},
      {"http://[::1]/", "[::1]", true},
      {"http://[::1]:8080/", "[::1]:8080", true},
      {"http://[::1]/", "[::1]:8080", false},
      {"http://[2001:db8:5::1]/", "2001:db8::/32", true},
      {"http://[2001:db9::1]/", "2001:db8::/32", false},
      {"http://[2001:db8::1]/", "[2001:db8::]/48", true},
      {"http://[fe80::1]/", "fe80::/10", true},
      // An IPv4 block never matches an IPv6 address.
      {"http://[::ffff:10.0.0.1]/", "10.0.0.0/8", false},
      // Bad entries are skipped, the rest still count.
      {"http://example.com/", "example.com/8,other", false},
      {"http://other/", "10.0.0.0/x,other", true},
      {"http://other/", "[::1,other", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url) + " in '" + row.list + "'");
    const std::optional<UrlTarget> target = SplitUrl(row.url);
    ASSERT_TRUE(target);
    EXPECT_EQ(BypassesProxy(sources::DesktopBypassRules({row.list}), *target, nullptr), row.match);
  }
}

TEST(DesktopBypassRulesTest, TakesGSettingsEntriesOneByOne) {
  const BypassRules desktop = sources::DesktopBypassRules({"localhost", "127.0.0.0/8", "::1", "*.corp.example"});
  for (const char* url :
       {"http://localhost:631/", "http://127.0.1.1/", "http://[::1]/", "https://wiki.corp.example/"}) {
    EXPECT_TRUE(BypassesProxy(desktop, *SplitUrl(url), nullptr)) << url;
  }
  EXPECT_FALSE(BypassesProxy(desktop, *SplitUrl("https://www.example.org/"), nullptr));
}

}  // namespace
}  // namespace waypost
