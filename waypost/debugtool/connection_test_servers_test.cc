// "Test Now" against real servers on 127.0.0.1 that the tests start: an
// origin, tinyproxy (no authentication) and squid (Basic authentication).
// The tool runs with the system's sockets and clock, as in the window, with
// two exceptions that keep the suite off what it does not control: names are
// not looked up (every server is 127.0.0.1; a lookup would ask the machine's
// DNS), and the silent server's 10.2 seconds are counted on a fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "waypost/debugtool/connection_platform.h"
#include "waypost/debugtool/proxy_debug_tool.h"
#include "waypost/debugtool/testing/fake_clock.h"
#include "waypost/debugtool/testing/local_servers.h"
#include "waypost/testing/lines.h"

namespace waypost {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::OriginServer;
using testing::SquidWithBasicAuth;
using testing::Tinyproxy;

// The system's sockets, but a name resolves only when it is a dotted IPv4
// address: an unknown name fails here at once, as the machine's resolver
// would after asking a DNS server that may be slow or unreachable.
class SocketsWithoutLookups : public SocketLayer {
 public:
  bool Startup() override { return m_system->Startup(); }
  void Cleanup() override { m_system->Cleanup(); }
  int OpenSocket() override { return m_system->OpenSocket(); }
  bool Resolve(const char* host, uint32_t* address) override {
    in_addr parsed{};
    if (host == nullptr || address == nullptr || inet_pton(AF_INET, host, &parsed) != 1) return false;
    *address = parsed.s_addr;
    return true;
  }
  int Connect(int socket, uint32_t address, uint16_t port) override { return m_system->Connect(socket, address, port); }
  int LastError() override { return m_system->LastError(); }
  void Close(int socket) override { m_system->Close(socket); }
  int AddSocketDescriptor(int socket, int flags) override { return m_system->AddSocketDescriptor(socket, flags); }
  int SetSystemBuffers(int socket, int size) override { return m_system->SetSystemBuffers(socket, size); }
  void SetBlocking(int socket) override { m_system->SetBlocking(socket); }
  int WriteBytes(int socket, const unsigned char* data, unsigned int length, TCPStatusCallback* status) override {
    return m_system->WriteBytes(socket, data, length, status);
  }
  int PendingBytes(int socket, unsigned int* count) override { return m_system->PendingBytes(socket, count); }
  int ReadBytes(int socket, unsigned char* buffer, unsigned int length, TCPStatusCallback* status) override {
    return m_system->ReadBytes(socket, buffer, length, status);
  }
  int RemoveSocketDescriptor(int socket) override { return m_system->RemoveSocketDescriptor(socket); }

 private:
  std::shared_ptr<SocketLayer> m_system = SystemSocketLayer();
};

constexpr char kBanner[] = "\r\n**\r\n** Proxy Authentication failed, username/password required **\r\n**\r\n";

std::vector<std::string> Lines(const std::string& output) { return testing::SplitLines(output); }
int CountPrefix(const std::string& output, const std::string& prefix) {
  return testing::CountLinesStartingWith(output, prefix);
}

// One origin and both proxies for the whole suite.
class ConnectionTestServers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    origin = OriginServer::Start(&error).release();
    ASSERT_NE(origin, nullptr) << error;
    tinyproxy = Tinyproxy::Start(&error).release();
    ASSERT_NE(tinyproxy, nullptr) << error;
    squid = SquidWithBasicAuth::Start("tester", "s3cret pass", &error).release();
    ASSERT_NE(squid, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete squid;
    delete tinyproxy;
    delete origin;
    squid = nullptr;
    tinyproxy = nullptr;
    origin = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(origin, nullptr);
    ASSERT_NE(tinyproxy, nullptr);
    ASSERT_NE(squid, nullptr);
  }

  // Runs "Test Now" and returns the pane.
  std::string RunTest(ProxyDebugTool& tool) {
    tool.OnTestNow();
    return tool.m_output;
  }
  std::unique_ptr<ProxyDebugTool> Direct(const std::string& url, std::shared_ptr<Clock> clock = nullptr) {
    auto tool =
        std::make_unique<ProxyDebugTool>(nullptr, nullptr, std::make_shared<SocketsWithoutLookups>(), std::move(clock));
    tool->m_testUrl = url;
    tool->SelectRadio(dlg::kModeDirect);
    return tool;
  }
  std::unique_ptr<ProxyDebugTool> ThroughProxy(const std::string& url, int port, const std::string& user = "",
                                               const std::string& password = "") {
    auto tool = std::make_unique<ProxyDebugTool>(nullptr, nullptr, std::make_shared<SocketsWithoutLookups>());
    tool->m_testUrl = url;
    tool->SelectRadio(dlg::kModeUseProxy);
    tool->m_proxyServer = "127.0.0.1";
    tool->m_proxyPort = std::to_string(port);
    tool->m_userName = user;
    tool->m_password = password;
    return tool;
  }

  static OriginServer* origin;
  static Tinyproxy* tinyproxy;
  static SquidWithBasicAuth* squid;
};

OriginServer* ConnectionTestServers::origin = nullptr;
Tinyproxy* ConnectionTestServers::tinyproxy = nullptr;
SquidWithBasicAuth* ConnectionTestServers::squid = nullptr;

TEST_F(ConnectionTestServers, Direct) {
  auto tool = Direct(origin->Url("/echo/direct?x=1"));
  const std::string out = RunTest(*tool);
  EXPECT_THAT(out, HasSubstr("DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(origin->port()) + "\r\n\r\n"));
  // The origin echoes what it received: the origin form, nothing else.
  EXPECT_THAT(out, HasSubstr("HTTP/1.0 200 OK\r\n"));
  EXPECT_THAT(out, HasSubstr("GET /echo/direct?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_THAT(Lines(out), Contains("HTTP OK response."));
  EXPECT_EQ(tool->m_testStatus, 200);
}

TEST_F(ConnectionTestServers, ThroughProxyWithoutAuthentication) {
  auto tool = ThroughProxy(origin->Url("/echo/tinyproxy"), tinyproxy->port());
  const std::string out = RunTest(*tool);
  EXPECT_THAT(out, HasSubstr("DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(tinyproxy->port())));
  // The proxy turned the absolute form into the origin form.
  EXPECT_THAT(out, HasSubstr("GET /echo/tinyproxy HTTP/1."));
  EXPECT_THAT(Lines(out), Contains("HTTP OK response."));
  EXPECT_EQ(tool->m_testStatus, 200);
}

TEST_F(ConnectionTestServers, ProxyAuthentication) {
  struct Case {
    const char* label;
    const char* user;
    const char* password;
    int status;
  } cases[] = {
      {"right password", "tester", "s3cret pass", 200},
      {"wrong password", "tester", "wrong", 407},
      {"no credentials", "", "", 407},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto tool = ThroughProxy(origin->Url("/echo/squid"), squid->port(), c.user, c.password);
    const std::string out = RunTest(*tool);
    EXPECT_EQ(tool->m_testStatus, c.status) << out;
    if (c.status == 200) {
      EXPECT_THAT(Lines(out), Contains("HTTP OK response."));
      // The credentials were the proxy's alone: the origin saw neither
      // header.
      EXPECT_THAT(out, HasSubstr("GET /echo/squid HTTP/1.1\r\n"));
      EXPECT_THAT(out, Not(HasSubstr("Authorization:")));
    } else {
      EXPECT_THAT(out, HasSubstr("HTTP/1.1 407"));
      EXPECT_THAT(out, HasSubstr("-- End of data --\r\n" + std::string(kBanner) + "\r\n"));
    }
    EXPECT_THAT(out, Not(HasSubstr("s3cret")));
  }
}

// A real connection that never answers: the loop gives up after its 21
// rounds of half a second, counted on a clock only the loop moves.
TEST_F(ConnectionTestServers, SilentServerEndsAfterTenPointTwoSeconds) {
  auto clock = std::make_shared<testing::FakeClock>();
  auto tool = Direct(origin->Url("/silent"), clock);
  const std::string out = RunTest(*tool);

  std::vector<std::string> waits;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("No data pending, ", 0) == 0) waits.push_back(line);
  }
  ASSERT_EQ(waits.size(), 21u) << out;
  EXPECT_EQ(waits.front(), "No data pending, 0.00 seconds elapsed");
  EXPECT_EQ(waits.back(), "No data pending, 10.00 seconds elapsed");
  EXPECT_EQ(clock->sleeps, std::vector<int>(21, 500));
  EXPECT_THAT(out, HasSubstr("DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(origin->port())));
  EXPECT_THAT(out, HasSubstr("\r\n==> Test complete.\r\n"));
  EXPECT_EQ(tool->m_testStatus, kNoAnswer);
}

TEST_F(ConnectionTestServers, RefusedAndUnresolvable) {
  const int closed = testing::UnusedLoopbackPort();
  auto refused = Direct("http://127.0.0.1:" + std::to_string(closed) + "/");
  EXPECT_THAT(Lines(RunTest(*refused)), Contains("connect() to server 127.0.0.1[ 100007F]:" + std::to_string(closed) +
                                                 " failed, error code -1 (WSAerror = 111)"));

  auto nowhere = Direct("http://no-such-host.invalid/x");
  const std::string out = RunTest(*nowhere);
  EXPECT_THAT(Lines(out), Contains("gethostbyname failed for 'no-such-host.invalid'"));
  EXPECT_THAT(out, Not(HasSubstr("connect()")));
}

TEST_F(ConnectionTestServers, AnswerInSeveralChunks) {
  const int body = 100000;
  auto tool = Direct(origin->Url("/big?n=" + std::to_string(body)));
  const std::string out = RunTest(*tool);
  // No chunk is larger than the 32767 bytes of the buffer, so there are at
  // least four; each is parsed by itself.
  const int chunks = CountPrefix(out, "Bytes pending: ");
  EXPECT_GE(chunks, 4);
  EXPECT_EQ(CountPrefix(out, "-- End of data --"), chunks);
  EXPECT_EQ(CountPrefix(out, "HTTP OK response."), 1);
  EXPECT_EQ(CountPrefix(out, "No HTTP response code detected."), chunks - 1);
  int bytes = 0;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("Got ", 0) == 0) {
      const int n = std::stoi(line.substr(4));
      EXPECT_LE(n, 32767);
      bytes += n;
    }
  }
  EXPECT_GT(bytes, body);  // the body and the head
  EXPECT_EQ(tool->m_testStatus, 200);
}

// The host's download callback for the script test: "fetches" any http URL
// into the script file prepared by the test.
std::string g_scriptFile;
int g_downloads = 0;
bool DownloadScript(const char* url, std::string& localPath, std::string& detail) {
  ++g_downloads;
  if (std::string(url).rfind("http://127.0.0.1:", 0) != 0) {
    detail = "unexpected URL";
    return false;
  }
  localPath = g_scriptFile;
  return true;
}

TEST_F(ConnectionTestServers, AutoConfigScript) {
  testing::TempDir dir;
  const std::string viaTinyproxy = "PROXY 127.0.0.1:" + std::to_string(tinyproxy->port());
  const std::string viaSquid = "PROXY 127.0.0.1:" + std::to_string(squid->port());
  struct Case {
    const char* label;
    std::string answer;  // what FindProxyForURL returns; empty: a script that does not compile
    bool overHttp;       // the script URL is http:// and goes through the download callback
    const char* user;
    const char* password;
    int status;
    std::vector<std::string> inOrder;  // lines of the pane, in this order
  } cases[] = {
      {"names tinyproxy",
       viaTinyproxy,
       false,
       "",
       "",
       200,
       {"DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(tinyproxy->port()), "HTTP OK response."}},
      {"fetched through the host's callback",
       viaTinyproxy,
       true,
       "",
       "",
       200,
       {"DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(tinyproxy->port()), "HTTP OK response."}},
      {"names squid, with credentials",
       viaSquid + "; DIRECT",
       false,
       "tester",
       "s3cret pass",
       200,
       {"DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(squid->port()), "HTTP OK response."}},
      {"names squid, no credentials",
       viaSquid,
       false,
       "",
       "",
       407,
       {"DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(squid->port()), "-- End of data --", "**",
        "** Proxy Authentication failed, username/password required **"}},
      {"answers DIRECT",
       "DIRECT",
       false,
       "",
       "",
       200,
       {"The auto config script for this destiniation uses a direct connection.",
        "DoProxyTest: connectTo: 127.0.0.1:" + std::to_string(origin->port()), "HTTP OK response."}},
      {"does not compile", "", false, "", "", kNoAnswer, {"==> Test complete."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    g_scriptFile = dir.Write(
        "proxy.pac", c.answer.empty() ? "function FindProxyForURL(url, host) { return }}\n"
                                      : "function FindProxyForURL(url, host) {\n  return \"" + c.answer + "\";\n}\n");
    g_downloads = 0;
    ProxyDebugTool tool(DownloadScript, nullptr);
    tool.m_testUrl = origin->Url("/echo/pac");
    tool.m_scriptUrl = c.overHttp ? origin->Url("/proxy.pac") : "file://" + g_scriptFile;
    tool.m_userName = c.user;
    tool.m_password = c.password;
    tool.SelectRadio(dlg::kModeAutoConfig);
    const std::string out = RunTest(tool);

    EXPECT_EQ(tool.m_testStatus, c.status) << out;
    EXPECT_EQ(g_downloads, c.overHttp ? 1 : 0);
    const std::vector<std::string> lines = Lines(out);
    auto at = lines.begin();
    for (const std::string& expected : c.inOrder) {
      at = std::find(at, lines.end(), expected);
      EXPECT_NE(at, lines.end()) << "missing, or out of order: " << expected << "\n" << out;
    }
    if (c.status == 200) {
      // The proxy's credentials never reached the origin.
      EXPECT_THAT(out, HasSubstr("GET /echo/pac HTTP/1."));
      EXPECT_THAT(out, Not(HasSubstr("Authorization:")));
    }
    if (c.answer.empty()) {
      // Three evaluations, each failing to compile, then the verdict and no
      // connection.
      EXPECT_EQ(CountPrefix(out, "WaypostJavaContext error code = "), 3) << out;
      EXPECT_EQ(CountPrefix(out, "GetProxyFromPAC failed: '"), 1);
      EXPECT_THAT(out, Not(HasSubstr("DoProxyTest")));
    }
    EXPECT_THAT(out, Not(HasSubstr("s3cret")));
  }
}

}  // namespace
}  // namespace waypost
