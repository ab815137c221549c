#include "waypost/debugtool/test_request.h"

#include <gtest/gtest.h>

#include <string>

#include "waypost/debugtool/proxy_debug_tool.h"

namespace waypost {
namespace {

TEST(TestRequestTest, OriginForm) {
  struct Case {
    const char* host;
    const char* path;
    const char* expected;
  } cases[] = {
      {"host", "/a?b=1", "GET /a?b=1 HTTP/1.1\r\nHost: host\r\n\r\n"},
      {"host", "", "GET / HTTP/1.1\r\nHost: host\r\n\r\n"},
      {"host", "?q=1", "GET /?q=1 HTTP/1.1\r\nHost: host\r\n\r\n"},
      {"10.0.0.1", "/", "GET / HTTP/1.1\r\nHost: 10.0.0.1\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ComposeOriginRequest(c.host, c.path), c.expected);
  }
}

TEST(TestRequestTest, ProxyForm) {
  EXPECT_EQ(ComposeProxyRequest("http://host:8080/a?b=1", "", "host"),
            "GET http://host:8080/a?b=1 HTTP/1.1\r\nHost: host\r\n\r\n");
  EXPECT_EQ(ComposeProxyRequest("http://host", "", "host"), "GET http://host HTTP/1.1\r\nHost: host\r\n\r\n");
  // The credentials go to the proxy only: no Authorization header that the
  // proxy would pass on to the destination.
  const std::string withToken = ComposeProxyRequest("http://host/", "dTpw", "host");
  EXPECT_EQ(withToken, "GET http://host/ HTTP/1.1\r\nProxy-Authorization: Basic dTpw\r\nHost: host\r\n\r\n");
  EXPECT_EQ(withToken.find("\r\nAuthorization:"), std::string::npos);
}

TEST(TestRequestTest, LongTextsGrowInsteadOfOverrunning) {
  // Far beyond the 256 bytes the request was once composed in.
  const std::string url = "http://host/" + std::string(5000, 'p');
  const std::string token(3000, 'T');
  const std::string request = ComposeProxyRequest(url, token, "host");
  EXPECT_NE(request.find(url + " HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(request.find("Basic " + token + "\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
}

TEST(TestRequestTest, CredentialToken) {
  // RFC 7617 section 2.
  EXPECT_EQ(MakeCredentialToken("Aladdin", "open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // An empty password still sends "user:".
  EXPECT_EQ(MakeCredentialToken("user", ""), "dXNlcjo=");
  // No user name, no token, whatever the password.
  EXPECT_EQ(MakeCredentialToken("", "secret"), "");
  // Long pairs are encoded whole (the pair once lived in 256 bytes).
  const std::string longUser(400, 'u');
  EXPECT_EQ(MakeCredentialToken(longUser, "p").size(), (longUser.size() + 2 + 2) / 3 * 4);
}

TEST(EnableRuleTest, EachControlFollowsItsRadio) {
  struct Case {
    const char* label;
    bool useProxy;
    bool autoConfig;
    ModeControls modeChanged;
    ModeControls autoConfigSelected;
  } cases[] = {
      {"direct", false, false, {false, false, false, false, false}, {false, false, false, false, false}},
      {"use proxy", true, false, {true, true, true, true, false}, {true, true, false, false, false}},
      {"auto config", false, true, {false, false, false, false, true}, {false, false, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(EnableRuleForModeChanged(c.useProxy, c.autoConfig), c.modeChanged);
    EXPECT_EQ(EnableRuleForAutoConfigSelected(c.useProxy, c.autoConfig), c.autoConfigSelected);
  }
}

}  // namespace
}  // namespace waypost
