// "waypost test" end to end: the built command against an origin and squid
// on 127.0.0.1, the password on standard input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "waypost/debugtool/testing/local_servers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using waypost::testing::ChildProcess;

struct CommandRun {
  int exitCode;
  std::string out;
  std::string err;  // standard error
};

// Runs the command with `input` on its standard input.
CommandRun Waypost(const std::string& input, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      "sh", "-c", "printf '%s' \"$1\" | { shift; exec \"$@\"; }", "sh", input, WAYPOST_CLI_PATH, "test"};
  argv.insert(argv.end(), args.begin(), args.end());
  waypost::testing::TempDir dir;
  const std::string errFile = dir.path() + "/stderr";
  std::string error;
  auto child = ChildProcess::Start(argv, errFile, &error);
  EXPECT_NE(child, nullptr) << error;
  if (!child) return {-1, "", ""};
  CommandRun run;
  run.out = child->ReadAll(30000);
  run.exitCode = child->Wait(30000);
  std::ifstream in(errFile);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

class WaypostTestCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    origin = waypost::testing::OriginServer::Start(&error).release();
    ASSERT_NE(origin, nullptr) << error;
    squid = waypost::testing::SquidWithBasicAuth::Start("tester", "open sesame", &error).release();
    ASSERT_NE(squid, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete squid;
    delete origin;
  }
  void SetUp() override {
    ASSERT_NE(origin, nullptr);
    ASSERT_NE(squid, nullptr);
  }
  static waypost::testing::OriginServer* origin;
  static waypost::testing::SquidWithBasicAuth* squid;
};

waypost::testing::OriginServer* WaypostTestCommand::origin = nullptr;
waypost::testing::SquidWithBasicAuth* WaypostTestCommand::squid = nullptr;

TEST_F(WaypostTestCommand, DirectPrintsThePaneLines) {
  const CommandRun run = Waypost("", {origin->Url("/echo/cli")});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_THAT(run.out, HasSubstr("\n==> Attempting connection...\nDoProxyTest: connectTo: 127.0.0.1:"));
  EXPECT_THAT(run.out, HasSubstr("GET /echo/cli HTTP/1.1\nHost: 127.0.0.1\n"));
  EXPECT_THAT(run.out, HasSubstr("-- End of data --\nHTTP OK response.\n\n==> Test complete.\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("\r")));
}

TEST_F(WaypostTestCommand, ProxyCredentialsFromStandardInput) {
  const std::string proxy = "127.0.0.1:" + std::to_string(squid->port());
  const CommandRun good =
      Waypost("open sesame\n", {"--proxy", proxy, "--user", "tester", origin->Url("/echo/cli-auth")});
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_THAT(good.out, HasSubstr("HTTP OK response."));
  EXPECT_THAT(good.out, Not(HasSubstr("Authorization")));

  const CommandRun wrong = Waypost("guess\n", {"--proxy", proxy, "--user", "tester", origin->Url("/echo/cli-auth")});
  EXPECT_EQ(wrong.exitCode, 4);
  EXPECT_THAT(wrong.out, HasSubstr("** Proxy Authentication failed, username/password required **"));
  for (const CommandRun* run : {&good, &wrong}) {
    EXPECT_THAT(run->out, Not(HasSubstr("open sesame")));
    EXPECT_THAT(run->out, Not(HasSubstr("guess")));
  }
}

TEST_F(WaypostTestCommand, ScriptPathNamesTheProxy) {
  waypost::testing::TempDir dir;
  const std::string script = dir.Write("proxy.pac", "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" +
                                                        std::to_string(squid->port()) + "\"; }\n");
  const CommandRun run = Waypost("open sesame\n", {"--pac", script, "--user", "tester", origin->Url("/echo/cli-pac")});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_THAT(run.out, HasSubstr("pac url: file://" + script + "\n"));
  EXPECT_THAT(run.out, HasSubstr("DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(squid->port()) + "\n"));
  EXPECT_THAT(run.out, HasSubstr("GET /echo/cli-pac HTTP/1.1\n"));
}

TEST_F(WaypostTestCommand, RefusedSettings) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    const char* out;
    const char* errFirstLine;  // null: not checked
  } cases[] = {
      {"no url", {}, 2, "", "waypost test: URL is required"},
      {"two urls",
       {"http://a/", "http://b/"},
       2,
       "",
       "waypost test: The following argument was not expected: http://b/"},
      {"proxy and pac",
       {"--proxy", "p:1", "--pac", "x.pac", "http://a/"},
       2,
       "",
       "waypost test: --proxy excludes --pac"},
      {"proxy without port", {"--proxy", "p", "http://a/"}, 2, "", "waypost test: --proxy takes HOST:PORT"},
      {"empty user", {"--user", "", "http://a/"}, 2, "", "waypost test: --user needs a name"},
      {"unknown option",
       {"--frob", "http://a/"},
       2,
       "",
       "waypost test: The following argument was not expected: --frob"},
      {"placeholder url", {"http://changeToServerName:443/proxyDebug"}, 4, "", nullptr},
      {"url without colon",
       {"myhost/path"},
       4,
       "\n==> Attempting connection...\nFailed to extract host/port from URL.\n"
       "\n==> Test complete.\n\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CommandRun run = Waypost("", c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    if (c.errFirstLine != nullptr) {
      EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.errFirstLine);
    }
  }
}

}  // namespace
