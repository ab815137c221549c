#include "waypost/core/bypass_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace waypost {
namespace {

constexpr const char* kLocal = "<local>";

// Internet Explorer's ProxyOverride and Mozilla's no_proxies_on. `matched`
// is the entry as compared, "<local>" for the local rule, null for no match.
TEST(FindExclusionTest, MatchesEntries) {
  struct Row {
    const char* list;
    const char* host;
    const char* matched;
  };
  const Row rows[] = {
      // <local> stands for host names without a dot.
      {"*.beta.gamma; <local>", "alpha.beta.gamma", ".beta.gamma"},
      {"*.beta.gamma; <local>", "intranet", kLocal},
      {"*.beta.gamma; <local>", "beta.gamma", nullptr},
      {"*.beta.gamma; <local>", "10.1.2.3", nullptr},
      {"<local>", "", kLocal},
      {"x<local>y", "intranet", kLocal},
      // Stars only at the ends are dropped; an inner star is literal.
      {"192.168.*", "192.168.1.5", "192.168."},
      {"192.168.*.5", "192.168.1.5", nullptr},
      {"*", "anything", nullptr},
      {"**", "anything", nullptr},
      {"*corp*", "wiki.corp.lan", "corp"},
      // Case counts; the test is a substring test.
      {"BETA.GAMMA", "beta.gamma", nullptr},
      {"beta.gamma", "notbeta.gamma.delta", "beta.gamma"},
      // Blanks around an entry are dropped, leading and trailing; tabs are not blanks.
      {"localhost, 127.0.0.1,,.corp.lan", "wiki.corp.lan", ".corp.lan"},
      {"corp.lan  ;x", "wiki.corp.lan", "corp.lan"},
      {"  *.corp.lan* ", "wiki.corp.lan", ".corp.lan"},
      {"\t.corp.lan", "wiki.corp.lan", nullptr},
      {"localhost, 127.0.0.1", "www.example.com", nullptr},
      // The first matching entry in list order wins.
      {"lan,corp.lan", "wiki.corp.lan", "lan"},
      {"", "x", nullptr},
      {";;,", "x", nullptr},
      {"   ", "x", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.list) + " / " + row.host);
    // A host cut short is never local; every other rule holds for it.
    const std::optional<ExclusionMatch> cut = FindExclusion(row.host, row.list, true);
    EXPECT_EQ(cut.has_value(), row.matched != nullptr && row.matched != kLocal);
    const std::optional<ExclusionMatch> match = FindExclusion(row.host, row.list);
    if (row.matched == nullptr) {
      EXPECT_FALSE(match);
      continue;
    }
    ASSERT_TRUE(match);
    EXPECT_EQ(match->local, row.matched == kLocal);
    EXPECT_EQ(match->entry, row.matched == kLocal ? "" : row.matched);
  }
}

TEST(NetscapeUrlHostTest, TakesTheTextAfterTheSchemeUpToSlashOrColon) {
  struct Row {
    const char* url;
    const char* host;
  };
  const Row rows[] = {
      {"http://intranet.corp.lan/index.html", "intranet.corp.lan"},
      {"http://proxyhost:8080/x", "proxyhost"},
      {"http://server.corp.lan", "server.corp.lan"},
      {"https://WWW.Example.COM?q=1", "WWW.Example.COM?q=1"},
      {"www.example.com/x", ""},
      {"http://", ""},
      {"http:///path", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(NetscapeUrlHost(row.url), row.host);
  }
  // Netscape keeps the host in 200 bytes: 199 characters, never more.
  const std::string longHost = std::string(199, 'a') + "bcdef";
  EXPECT_EQ(NetscapeUrlHost("http://" + longHost + "/x"), std::string(199, 'a'));
}

// Netscape's no_proxies_on. `matched` null: the proxy is used.
TEST(FindNoProxyEntryTest, DecidesFromHostAndList) {
  struct Row {
    const char* label;
    const char* host;
    const char* list;
    const char* matched;
  };
  const Row rows[] = {
      {"entry in host", "intranet.corp.lan", ".corp.lan", ".corp.lan"},
      {"entry not in host", "portal.other.lan", ".corp.lan", nullptr},
      {"host in list", "host", "myhost.corp.lan", "host"},
      {"second entry", "proxyhost", "other.lan, proxyhost", "proxyhost"},
      {"semicolon list, first", "www.alpha.corp.lan", "alpha.corp.lan;beta.corp.lan", "alpha.corp.lan"},
      {"semicolon list, second", "www.beta.corp.lan", "alpha.corp.lan;beta.corp.lan", "beta.corp.lan"},
      {"semicolon list, neither", "gamma.corp.lan", "alpha.corp.lan;beta.corp.lan", nullptr},
      {"leading white space skipped", "x.corp.lan", "a.lan,\t .corp.lan", ".corp.lan"},
      {"trailing white space kept", "a.corp.lan", ".corp.lan ,b.lan", nullptr},
      {"case counts", "x.corp.lan", ".CORP.LAN", nullptr},
      // Entries of white space alone match nothing.
      {"list ends in comma and blank", "www.example.com", ".corp.lan, ", nullptr},
      {"only separators and blanks", "www.example.com", " , ;\t;", nullptr},
      {"empty host", "", ".corp.lan", nullptr},
      {"empty list", "x.corp.lan", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::optional<std::string> match = FindNoProxyEntry(row.host, row.list);
    if (row.matched == nullptr) {
      EXPECT_FALSE(match);
    } else {
      EXPECT_EQ(match, std::optional<std::string>(row.matched));
    }
  }
}

}  // namespace
}  // namespace waypost
