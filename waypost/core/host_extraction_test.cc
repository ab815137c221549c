#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"

namespace {

TEST(ExtractHostnameTest, SplitsUrls) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      // Scheme, default ports.
      {"http://alpha.beta.gamma/a/b?c=d", "alpha.beta.gamma", 80, "/a/b?c=d"},
      {"HTTPS://Host:8443", "Host", 8443, ""},
      {"https://secure.example.com/", "secure.example.com", 443, "/"},
      {"ftp://files/x", "files", 0, "/x"},
      // Slashes are optional and any number is skipped.
      {"http:host/x", "host", 80, "/x"},
      {"http:////many/x", "many", 80, "/x"},
      // The text before the first ':' is always the scheme.
      {"host:8080", "8080", 0, ""},
      // Host and port ends.
      {"http://h?q=1", "h", 80, "?q=1"},
      {"http://h&x", "h", 80, "&x"},
      {"http://h:81?q", "h", 81, "?q"},
      {"http://h:abc/p", "h", 0, "/p"},
      // An empty port: its text starts at the "/", so the path is what follows the next separator.
      {"http://h:/p", "h", 0, ""},
      {"http://h:/p/q", "h", 0, "/q"},
      {"http://h:", "h", 0, ""},
      {"http://", "", 80, ""},
      {"http:", "", 80, ""},
      // The host's first character never ends it.
      {"http://:8080/x", ":8080", 80, "/x"},
      // User information is not the host.
      {"http://build.corp.example:x@www.evil.example/", "www.evil.example", 80, "/"},
      {"http://user:pa:ss@h:8080/p", "h", 8080, "/p"},
      {"http://a@b@h/", "h", 80, "/"},
      {"http://intranet&x@www.evil.example/", "www.evil.example", 80, "/"},
      {"ftp://user@files/x", "files", 0, "/x"},
      // An '@' after the authority belongs to the path or query.
      {"http://h/p@q", "h", 80, "/p@q"},
      {"http://h?u=a@b", "h", 80, "?u=a@b"},
      {"http://h#a@b", "h", 80, "#a@b"},
      // A fragment ends the host and the port.
      {"http://www.evil.example#.corp.example/", "www.evil.example", 80, "#.corp.example/"},
      {"http://h:81#x", "h", 81, "#x"},
      // '\' is '/' in http and https, up to the query; elsewhere it is text.
      {"http://www.evil.example\\.corp.example/", "www.evil.example", 80, "/.corp.example/"},
      {"https:\\\\h\\a\\b?x=\\y", "h", 443, "/a/b?x=\\y"},
      {"http://h:81\\p", "h", 81, "/p"},
      {"http://build.corp.example\\@www.evil.example/", "build.corp.example", 80, "/@www.evil.example/"},
      {"ftp://a\\b/x", "a\\b", 0, "/x"},
      // IPv6 literals: the host without its brackets, the port after "]:"
      // (Chromium proxy_resolver_v8_unittest IPv6HostnamesNotBracketed).
      {"http://[abcd::efff]:99/watsupdawg", "abcd::efff", 99, "/watsupdawg"},
      {"https://[::1]/", "::1", 443, "/"},
      {"http://[2001:db8::7]", "2001:db8::7", 80, ""},
      {"http://[::ffff:192.0.2.1]:8080?q", "::ffff:192.0.2.1", 8080, "?q"},
      {"http://u:p@[fe80::1]:81/p", "fe80::1", 81, "/p"},
      {"http://[::1]:/p/q", "::1", 0, "/q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    char host[1024] = "junk";
    char path[1024] = "junk";
    int port = -1;
    ASSERT_TRUE(CWaypost::ExtractHostname(c.url, host, 1023, &port, path, 1023));
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_STREQ(path, c.path);
  }
}

TEST(ExtractHostnameTest, WithoutAColonNothingIsWritten) {
  char host[16] = "keep";
  char path[16] = "keep";
  int port = 5;
  EXPECT_FALSE(CWaypost::ExtractHostname("no-colon-here", host, 15, &port, path, 15));
  EXPECT_FALSE(CWaypost::ExtractHostname(nullptr, host, 15, &port, path, 15));
  EXPECT_STREQ(host, "keep");
  EXPECT_STREQ(path, "keep");
  EXPECT_EQ(port, 5);
}

TEST(ExtractHostnameTest, CutsToTheCallersSizes) {
  char host[8];
  char path[8];
  std::memset(host, '#', sizeof host);
  std::memset(path, '#', sizeof path);
  int port = 0;
  ASSERT_TRUE(CWaypost::ExtractHostname("http://abcdefgh/0123456789", host, 4, &port, path, 3));
  EXPECT_STREQ(host, "abcd");
  EXPECT_EQ(host[5], '#');
  EXPECT_STREQ(path, "/01");
  EXPECT_EQ(path[4], '#');
}

TEST(ExtractHostnameTest, LongUrlsAreCutNotOverrun) {
  // The working buffer takes 1023 characters: the port after them is lost.
  const std::string longHost(1100, 'h');
  const std::string url = "http://" + longHost + ":8080/path";
  char host[2048];
  char path[2048];
  int port = 0;
  ASSERT_TRUE(CWaypost::ExtractHostname(url.c_str(), host, 2047, &port, path, 2047));
  EXPECT_EQ(std::strlen(host), 1023u - 7u);
  EXPECT_EQ(port, 80);
  EXPECT_STREQ(path, "");
}

TEST(ExtractHostnameTest, UserInformationBeyondTheBufferIsNotSeen) {
  // The '@' that would end the user information lies past the working
  // buffer: what is left is read as a host, as any cut URL is.
  const std::string url = "http://intranet:" + std::string(1100, 'x') + "@www.evil.example/";
  char host[1024];
  char path[1024];
  int port = 0;
  ASSERT_TRUE(CWaypost::ExtractHostname(url.c_str(), host, 1023, &port, path, 1023));
  EXPECT_STREQ(host, "intranet");
}

struct ListCase {
  const char* list;
  const char* url;
  bool bypassed;
  const char* line;  // the report when bypassed
};

class ExclusionListTest : public ::testing::Test {
 protected:
  ExclusionListTest()
      : detector(nullptr, nullptr, std::make_shared<waypost::MemoryRegistry>(),
                 std::make_shared<waypost::MapEnvironment>()) {
    detector.AttachDebugDialog(&dialog);
  }
  waypost::ProxyDebugModel dialog;
  CWaypost detector;
};

// The rules are FindExclusion's (bypass_list_test.cc); the member finds the
// host in the URL and says which rule bypassed it.
TEST_F(ExclusionListTest, ReportsWhyTheProxyIsBypassed) {
  const ListCase cases[] = {
      {"*.beta.gamma; <local>", "http://alpha.beta.gamma:8080/x", true,
       "Proxy bypassed because server matches exclusion list: '.beta.gamma'"},
      {"*.beta.gamma; <local>", "http://intranet/", true,
       "Proxy bypassed because server is local address (browser config)."},
      {"<local>", "no colon at all", true, "Proxy bypassed because server is local address (browser config)."},
      {"*.beta.gamma; <local>", "http://beta.gamma/", false, nullptr},
      // The port is not part of the host.
      {"8080", "http://proxy:8080/", false, nullptr},
      // The host a browser connects to decides, however the URL is written.
      {"*.corp.example; <local>", "http://build.corp.example:x@www.evil.example/", false, nullptr},
      {"*.corp.example; <local>", "http://intranet@www.evil.example/", false, nullptr},
      {"*.corp.example; <local>", "http://www.evil.example#.corp.example/", false, nullptr},
      {"*.corp.example; <local>", "http://www.evil.example\\.corp.example/", false, nullptr},
      {"*.corp.example; <local>", "https://www.evil.example\\.corp.example/", false, nullptr},
      {"*.corp.example", "http://me@build.corp.example/", true,
       "Proxy bypassed because server matches exclusion list: '.corp.example'"},
      {"<local>", "http://me@intranet/", true, "Proxy bypassed because server is local address (browser config)."},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.url);
    dialog.m_output.clear();
    std::string copy = c.list;
    EXPECT_EQ(detector.IsInExclusionList(c.url, copy.data()), c.bypassed);
    EXPECT_EQ(dialog.m_output, c.line == nullptr ? "" : std::string(c.line) + "\r\n");
    EXPECT_EQ(copy, c.list);
  }
}

TEST_F(ExclusionListTest, HostCutByTheBufferIsNeverLocal) {
  // Cut to the working buffer, what is left of the host has no dot; the host
  // the URL names is not a local name.
  const std::string longHost(1100, 'a');
  const std::string rows[] = {
      "http://" + longHost + ".evil.example/",
      "http://" + std::string(1017, 'a'),  // one character more than the buffer takes
      // The '@' that ends the user information lies past the buffer.
      "http://intranet:" + std::string(1100, 'x') + "@www.evil.example/",
  };
  for (const std::string& url : rows) {
    SCOPED_TRACE(url.size());
    char list[] = "<local>";
    EXPECT_FALSE(detector.IsInExclusionList(url.c_str(), list));
  }
  // A long host that ends inside the buffer is still local.
  const std::string fits = "http://" + std::string(1000, 'a') + "/";
  char list[] = "<local>";
  EXPECT_TRUE(detector.IsInExclusionList(fits.c_str(), list));
}

TEST_F(ExclusionListTest, NullUrlIsNeverBypassed) {
  char list[] = "<local>";
  EXPECT_FALSE(detector.IsInExclusionList(nullptr, list));
}

}  // namespace
