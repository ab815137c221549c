#include "waypost/debugtool/http_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct StatusCase {
  const char* label;
  const char* chunk;
  int expected;
};

TEST(HttpStatusTest, ParseHttpStatus) {
  const StatusCase cases[] = {
      // Plain status lines.
      {"ok 1.0", "HTTP/1.0 200 OK\r\n\r\n", 200},
      {"ok 1.1", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
      {"found", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", 302},
      {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", 404},
      {"real 403", "HTTP/1.1 403 Forbidden\r\n\r\n", 403},
      {"status with text glued", "HTTP/1.1 200OK", 200},
      {"signed code", "HTTP/1.1 +204 No Content", 204},
      {"huge code clamps", "HTTP/1.1 99999999999 X", 2147483647},
      {"tabs and line breaks separate", "HTTP/1.1\t\r\n 500 x", 500},
      // 407 and 401 need a usable challenge.
      {"407 basic", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n", 407},
      {"407 ntlm", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n\r\n", 407},
      {"407 negotiate only", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n\r\n",
       403},
      {"407 without header", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 403},
      {"407 header without colon", "HTTP/1.1 407 x\r\nProxy-Authenticate Basic\r\n", 403},
      {"407 scheme after the header line counts", "HTTP/1.1 407 x\r\nProxy-Authenticate: Digest\r\nX-Note: basic\r\n",
       407},
      {"407 with only www-authenticate", "HTTP/1.1 407 x\r\nWWW-Authenticate: Basic\r\n", 403},
      {"401 basic", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n", 401},
      {"401 negotiate", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\n\r\n", 403},
      {"401 with only proxy-authenticate", "HTTP/1.1 401 x\r\nProxy-Authenticate: Basic\r\n", 403},
      // Where "HTTP" or "http" stands decides.
      {"upper case first", "junk http://a HTTP/1.1 200 OK", 200},
      {"lower case link", "<a href=\"http://x/\">link</a> here 301", 0},
      {"lower case link then number", "see http://x/ 301 moved", 301},
      {"no http at all", "hello world", 0},
      {"one token only", "HTTP/1.1", 0},
      {"second token not a number", "HTTP/1.1 OK 200", 0},
      {"empty", "", 0},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ParseHttpStatus(c.chunk), c.expected) << c.chunk;
  }
}

TEST(HttpStatusTest, NullAndLongChunks) {
  EXPECT_EQ(ParseHttpStatus(nullptr), 0);
  // Tokens longer than any fixed buffer are read whole.
  const std::string longVersion =
      "HTTP/" + std::string(5000, '1') + " 407 x\r\nProxy-Authenticate: " + std::string(40000, 'z') + " basic\r\n";
  EXPECT_EQ(ParseHttpStatus(longVersion.c_str()), 407);
  const std::string longCode = "HTTP/1.1 " + std::string(1000, '0') + "200 OK";
  EXPECT_EQ(ParseHttpStatus(longCode.c_str()), 200);
}

}  // namespace

namespace waypost {
namespace {

// Every Proxy-Authenticate header of an answer's head, in order, and the
// status; rows: label, answer, status, "scheme|data" per challenge, closes.
TEST(ReadProxyAnswerTest, ChallengesAndStatus) {
  struct Case {
    const char* label;
    const char* answer;
    int status;
    std::vector<std::string> challenges;
    bool closes;
  } cases[] = {
      {"three schemes",
       "HTTP/1.1 407 x\r\nProxy-Authenticate: Negotiate\r\nproxy-authenticate: NTLM\r\n"
       "Proxy-Authenticate:  Basic realm=\"a b\"\r\n\r\n",
       407,
       {"Negotiate|", "NTLM|", "Basic|realm=\"a b\""},
       false},
      {"an NTLM challenge",
       "HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM TlRMTVNTUAACAAAA\r\n\r\n",
       407,
       {"NTLM|TlRMTVNTUAACAAAA"},
       false},
      {"headers of the body are not read", "HTTP/1.1 200 OK\r\n\r\nProxy-Authenticate: NTLM\r\n", 200, {}, false},
      {"WWW-Authenticate is the origin's", "HTTP/1.1 401 x\r\nWWW-Authenticate: Basic\r\n\r\n", 401, {}, false},
      {"closes", "HTTP/1.1 407 x\r\nProxy-Connection: close\r\n\r\n", 407, {}, true},
      {"HTTP/1.0 closes by default", "HTTP/1.0 407 x\r\n\r\n", 407, {}, true},
      {"HTTP/1.0 that keeps the connection", "HTTP/1.0 407 x\r\nProxy-Connection: keep-alive\r\n\r\n", 407, {}, false},
      {"no status line", "garbage\r\nProxy-Authenticate: NTLM\r\n\r\n", 0, {}, false},
      {"empty", "", 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProxyAnswer a = ReadProxyAnswer(c.answer);
    EXPECT_EQ(a.status, c.status);
    std::vector<std::string> got;
    for (const ProxyChallenge& ch : a.challenges) got.push_back(ch.scheme + "|" + ch.data);
    EXPECT_EQ(got, c.challenges);
    EXPECT_EQ(a.closes, c.closes);
  }
}

}  // namespace
}  // namespace waypost
