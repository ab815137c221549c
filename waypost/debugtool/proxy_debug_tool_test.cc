// The Proxy Debug Tool's handlers and connection test without a window or a
// network: a scripted socket layer and a clock that advances only when the
// test sleeps, so the 10.2 second loop runs in microseconds.
#include "waypost/debugtool/proxy_debug_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "waypost/debugtool/connection_platform.h"
#include "waypost/debugtool/testing/fake_clock.h"
#include "waypost/testing/lines.h"
#include "waypost/testing/temp_dir.h"

namespace waypost {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using testing::FakeClock;

// A server behind a fake socket: bytes arrive at given times of the fake
// clock; every call is recorded in order.
class FakeSockets : public SocketLayer {
 public:
  explicit FakeSockets(FakeClock* clock) : m_clock(clock) {}

  struct Arrival {
    double atSeconds;
    std::string bytes;
  };

  bool Startup() override {
    ++startups;
    return startupOk;
  }
  void Cleanup() override { ++cleanups; }
  int OpenSocket() override {
    calls.push_back("socket");
    return 7;
  }
  bool Resolve(const char* host, uint32_t* address) override {
    calls.push_back(std::string("resolve ") + host);
    if (std::string(host) == "nowhere.invalid") return false;
    *address = address_;
    return true;
  }
  int Connect(int, uint32_t, uint16_t port) override {
    calls.push_back("connect " + std::to_string(port));
    return connectOk && refusedPorts.count(port) == 0 ? 0 : -1;
  }
  int LastError() override { return 111; }
  void Close(int) override { calls.push_back("close"); }
  int AddSocketDescriptor(int, int flags) override {
    calls.push_back("add " + std::to_string(flags));
    return 1;
  }
  int SetSystemBuffers(int, int size) override {
    calls.push_back("buffers " + std::to_string(size));
    return 1;
  }
  void SetBlocking(int) override { calls.push_back("blocking"); }
  int WriteBytes(int, const unsigned char* data, unsigned int length, TCPStatusCallback* status) override {
    calls.push_back("write");
    dumpableAtWrite = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    EXPECT_EQ(status, nullptr);
    if (!writeOk) return 0;
    written.append(reinterpret_cast<const char*>(data), length);
    return 1;
  }
  int PendingBytes(int, unsigned int* count) override {
    ++pendingCalls;
    if (pendingFails) {
      *count = 5;  // the count is set even though the call failed
      return 0;
    }
    while (!arrivals.empty() && arrivals.front().atSeconds <= m_clock->Seconds()) {
      inbox += arrivals.front().bytes;
      arrivals.pop_front();
    }
    *count = static_cast<unsigned int>(inbox.size());
    return 1;
  }
  int ReadBytes(int, unsigned char* buffer, unsigned int length, TCPStatusCallback*) override {
    calls.push_back("read " + std::to_string(length));
    if (length > inbox.size()) return 0;
    inbox.copy(reinterpret_cast<char*>(buffer), length);
    inbox.erase(0, length);
    return 1;
  }
  int RemoveSocketDescriptor(int) override {
    calls.push_back("remove");
    return 1;
  }

  bool startupOk{true};
  int startups{0};
  int cleanups{0};
  bool connectOk{true};
  std::set<int> refusedPorts;  // connections to these fail
  bool writeOk{true};
  bool pendingFails{false};
  uint32_t address_{0x0302010A};  // 10.1.2.3 in network order on a little-endian host
  int pendingCalls{0};
  std::vector<std::string> calls;
  int dumpableAtWrite{-1};
  std::string written;
  std::deque<Arrival> arrivals;
  std::string inbox;

 private:
  FakeClock* m_clock;
};

// The tool with recorded message boxes and pumps.
class HeadlessTool : public ProxyDebugTool {
 public:
  HeadlessTool(std::shared_ptr<FakeSockets> sockets, std::shared_ptr<FakeClock> clock, DownloadFn download = nullptr,
               DownloadTextFn downloadText = nullptr)
      : ProxyDebugTool(download, downloadText, std::move(sockets), std::move(clock)) {}

  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }
  void PumpMessages() override {
    ++pumps;
    if (onPump) onPump();
  }
  int CreateDialogWindow() override {
    ++windowAttempts;
    if (windowFails > 0) {
      --windowFails;
      return 0;
    }
    return ProxyDebugTool::CreateDialogWindow();
  }

  std::vector<std::string> Lines() const { return testing::SplitLines(m_output); }
  int CountLinesStartingWith(const std::string& prefix) const {
    return testing::CountLinesStartingWith(m_output, prefix);
  }

  std::vector<std::string> messages;
  int pumps{0};
  std::function<void()> onPump;
  int windowAttempts{0};
  int windowFails{0};

  using ProxyDebugTool::MakeScriptDetector;
};

// A script detector with scripted results, counting its calls.
struct ScriptPlan {
  ScriptPlan(bool nullUrl, std::vector<int> r, std::string host, int port)
      : pacUrlNull(nullUrl), results(std::move(r)), proxyHost(std::move(host)), proxyPort(port) {}
  bool pacUrlNull{false};
  std::vector<int> results;  // one per call; the last repeats
  std::string proxyHost;
  int proxyPort{0};
  int pacUrlCalls{0};
  int pacCalls{0};
  std::string seenUrl;
  std::string seenPacUrl;
};

class ScriptedDetector : public ProxyDebugTool::ScriptDetector {
 public:
  explicit ScriptedDetector(ScriptPlan* plan) : m_plan(plan) {}
  char* GetProxyPACURL(char* url) override {
    ++m_plan->pacUrlCalls;
    if (m_plan->pacUrlNull) return nullptr;
    const std::string normalized = std::string("normalized:") + url;
    char* out = new char[normalized.size() + 1];
    normalized.copy(out, normalized.size());
    out[normalized.size()] = '\0';
    return out;
  }
  int GetProxyFromPAC(const char* url, char* host, int hostSize, int* port, const char* pacUrl) override {
    const size_t call = static_cast<size_t>(m_plan->pacCalls++);
    m_plan->seenUrl = url;
    m_plan->seenPacUrl = pacUrl;
    const int r = m_plan->results[std::min(call, m_plan->results.size() - 1)];
    if (r == 0) {
      EXPECT_GT(hostSize, static_cast<int>(m_plan->proxyHost.size()));
      m_plan->proxyHost.copy(host, m_plan->proxyHost.size());
      host[m_plan->proxyHost.size()] = '\0';
      *port = m_plan->proxyPort;
    }
    return r;
  }

 private:
  ScriptPlan* m_plan;
};

class ScriptedTool : public HeadlessTool {
 public:
  ScriptedTool(std::shared_ptr<FakeSockets> sockets, std::shared_ptr<FakeClock> clock, ScriptPlan* plan)
      : HeadlessTool(std::move(sockets), std::move(clock)), m_plan(plan) {}

 protected:
  std::unique_ptr<ScriptDetector> MakeScriptDetector() override { return std::make_unique<ScriptedDetector>(m_plan); }

 private:
  ScriptPlan* m_plan;
};

class ProxyDebugToolTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeSockets> sockets = std::make_shared<FakeSockets>(clock.get());

  // A tool in direct mode with a usable test URL.
  std::unique_ptr<HeadlessTool> MakeTool(const std::string& url = "http://server.test/path?q=1") {
    auto tool = std::make_unique<HeadlessTool>(sockets, clock);
    tool->m_testUrl = url;
    tool->SelectRadio(dlg::kModeDirect);
    return tool;
  }
  void Answer(double at, const std::string& bytes) { sockets->arrivals.push_back({at, bytes}); }
};

// --- The read loop ------------------------------------------------------------------

TEST_F(ProxyDebugToolTest, DirectAnswerReadInOneRound) {
  auto tool = MakeTool();
  Answer(0, "HTTP/1.0 200 OK\r\n\r\nhello");
  tool->OnTestNow();

  EXPECT_THAT(tool->Lines(), ElementsAre("", "==> Attempting connection...",            //
                                         "DoProxyTest: connectTo: server.test:80", "",  //
                                         "Bytes pending: 24", "Got 24 bytes:",          //
                                         "HTTP/1.0 200 OK", "", "hello",                //
                                         "-- End of data --", "HTTP OK response.",      //
                                         "", "==> Test complete.", ""));
  EXPECT_EQ(sockets->written, "GET /path?q=1 HTTP/1.1\r\nHost: server.test\r\n\r\n");
  EXPECT_THAT(sockets->calls, ElementsAre("socket", "resolve server.test", "connect 80", "add 0", "buffers -1",
                                          "blocking", "write", "read 24", "remove", "close"));
  // One round: the pause after the data, then the end.
  EXPECT_THAT(clock->sleeps, ElementsAre(500));
  EXPECT_EQ(tool->pumps, 2);  // before the socket, and once per round
  EXPECT_EQ(tool->m_testStatus, 200);
}

TEST_F(ProxyDebugToolTest, SilentServerGivesUpAfterTenPointTwoSeconds) {
  auto tool = MakeTool();
  tool->OnTestNow();

  std::vector<std::string> waits;
  for (const std::string& line : tool->Lines()) {
    if (line.rfind("No data pending", 0) == 0) waits.push_back(line);
  }
  ASSERT_EQ(waits.size(), 21u);
  EXPECT_EQ(waits.front(), "No data pending, 0.00 seconds elapsed");
  EXPECT_EQ(waits[1], "No data pending, 0.50 seconds elapsed");
  EXPECT_EQ(waits.back(), "No data pending, 10.00 seconds elapsed");
  EXPECT_EQ(clock->sleeps.size(), 21u);
  EXPECT_EQ(tool->pumps, 22);
  EXPECT_EQ(tool->m_testStatus, kNoAnswer);
  EXPECT_EQ(sockets->calls.back(), "close");
}

TEST_F(ProxyDebugToolTest, ChunksAreShownAndParsedEachByItself) {
  auto tool = MakeTool();
  Answer(0, "HTTP/1.1 200 OK\r\n\r\nfirst part");
  Answer(0.2, "second part");  // arrives during the first pause
  Answer(5.0, "too late");     // the loop has ended by then
  tool->OnTestNow();

  EXPECT_EQ(tool->CountLinesStartingWith("Bytes pending: "), 2);
  EXPECT_EQ(tool->CountLinesStartingWith("-- End of data --"), 2);
  EXPECT_EQ(tool->CountLinesStartingWith("HTTP OK response."), 1);
  EXPECT_EQ(tool->CountLinesStartingWith("No HTTP response code detected."), 1);
  EXPECT_THAT(tool->m_output, Not(HasSubstr("too late")));
  EXPECT_EQ(tool->CountLinesStartingWith("No data pending"), 0);
}

TEST_F(ProxyDebugToolTest, ChunkBeyondBufferIsReadInPieces) {
  auto tool = MakeTool();
  const std::string body(70000 - 19, '~');
  Answer(0, "HTTP/1.0 200 OK\r\n\r\n" + body);
  tool->OnTestNow();

  EXPECT_THAT(tool->Lines(), ::testing::Contains("Bytes pending: 70000"));
  EXPECT_THAT(tool->Lines(), ::testing::Contains("Bytes pending: 37233"));
  EXPECT_THAT(tool->Lines(), ::testing::Contains("Bytes pending: 4466"));
  std::vector<std::string> reads;
  for (const std::string& call : sockets->calls) {
    if (call.rfind("read", 0) == 0) reads.push_back(call);
  }
  EXPECT_THAT(reads, ElementsAre("read 32767", "read 32767", "read 4466"));
  EXPECT_EQ(tool->CountLinesStartingWith("HTTP OK response."), 1);
  EXPECT_EQ(tool->CountLinesStartingWith("No HTTP response code detected."), 2);
  // Every byte of the answer reached the pane.
  EXPECT_EQ(static_cast<size_t>(std::count(tool->m_output.begin(), tool->m_output.end(), '~')), body.size());
}

TEST_F(ProxyDebugToolTest, ChunkIsShownUpToItsFirstNul) {
  auto tool = MakeTool();
  Answer(0, std::string("HTTP/1.0 200 OK\r\n\r\nbefore\0after", 30));
  tool->OnTestNow();
  EXPECT_THAT(tool->m_output, HasSubstr("before\r\n-- End of data --"));
  EXPECT_THAT(tool->m_output, Not(HasSubstr("after")));
}

TEST_F(ProxyDebugToolTest, SocketErrorKeepsPolling) {
  auto tool = MakeTool();
  sockets->pendingFails = true;
  tool->OnTestNow();
  EXPECT_EQ(tool->CountLinesStartingWith("Error on socket, "), 21);
  EXPECT_THAT(tool->Lines(), ::testing::Contains("Error on socket, 0.00 seconds elapsed"));
}

TEST_F(ProxyDebugToolTest, AuthenticationChallengeGetsTheBanner) {
  auto tool = MakeTool();
  Answer(0, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n\r\n");
  tool->OnTestNow();
  EXPECT_THAT(tool->m_output,
              HasSubstr("-- End of data --\r\n\r\n**\r\n** Proxy Authentication failed, username/password required "
                        "**\r\n**\r\n\r\n"));
  EXPECT_EQ(tool->m_testStatus, 407);
}

// --- Connecting ----------------------------------------------------------------------

TEST_F(ProxyDebugToolTest, ConnectionFailures) {
  {
    SCOPED_TRACE("unresolvable host");
    auto tool = MakeTool("http://nowhere.invalid/");
    tool->OnTestNow();
    EXPECT_THAT(tool->Lines(), ::testing::Contains("gethostbyname failed for 'nowhere.invalid'"));
    EXPECT_THAT(sockets->calls, ElementsAre("socket", "resolve nowhere.invalid", "close"));
  }
  sockets->calls.clear();
  {
    SCOPED_TRACE("refused");
    sockets->connectOk = false;
    auto tool = MakeTool("http://server.test:8080/");
    tool->OnTestNow();
    EXPECT_THAT(
        tool->Lines(),
        ::testing::Contains("connect() to server server.test[ 302010A]:8080 failed, error code -1 (WSAerror = 111)"));
    EXPECT_THAT(sockets->calls, ElementsAre("socket", "resolve server.test", "connect 8080", "remove", "close"));
    sockets->connectOk = true;
  }
  sockets->calls.clear();
  {
    SCOPED_TRACE("write fails");
    sockets->writeOk = false;
    auto tool = MakeTool();
    tool->OnTestNow();
    EXPECT_THAT(tool->Lines(), ::testing::Contains("Failed to write data to socket."));
    EXPECT_EQ(sockets->pendingCalls, 0);
    EXPECT_EQ(sockets->calls.back(), "close");
  }
}

TEST_F(ProxyDebugToolTest, ValidationMessagesEndTheTest) {
  struct Case {
    const char* label;
    const char* url;
    int mode;  // 0: none checked
    const char* server;
    const char* port;
    const char* line;
  } cases[] = {
      {"empty url", "", dlg::kModeDirect, "", "", "Please fill out the Server URL field."},
      {"no colon", "myhost/path", dlg::kModeDirect, "", "", "Failed to extract host/port from URL."},
      {"no mode", "http://h/", 0, "", "", "Selection not supported."},
      {"no server", "http://h/", dlg::kModeUseProxy, "", "8080", "Please specify a proxy server."},
      {"no port", "http://h/", dlg::kModeUseProxy, "proxy", "", "Please specify a proxy port."},
      {"no script", "http://h/", dlg::kModeAutoConfig, "", "", "Please specify a URL for the auto config script."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto tool = std::make_unique<HeadlessTool>(sockets, clock);
    tool->m_testUrl = c.url;
    if (c.mode != 0) tool->SelectRadio(c.mode);
    tool->m_proxyServer = c.server;
    tool->m_proxyPort = c.port;
    tool->OnTestNow();
    EXPECT_THAT(tool->Lines(), ElementsAre("", "==> Attempting connection...", c.line, "", "==> Test complete.", ""));
  }
  EXPECT_TRUE(sockets->calls.empty());
}

TEST_F(ProxyDebugToolTest, PlaceholderUrlShowsTheMessageBoxOnly) {
  for (const char* url : {kConferenceServerExample, kWebExample, "http://x.changeToWebServerName.y/"}) {
    SCOPED_TRACE(url);
    auto tool = MakeTool(url);
    tool->OnTestNow();
    tool->OnDetectFromBrowser();
    EXPECT_EQ(tool->m_output, "");
    EXPECT_THAT(tool->messages, ElementsAre("Proxy Debug Tool: Please change the Test URL to a valid server name.",
                                            "Proxy Debug Tool: Please change the Test URL to a valid server name."));
  }
  // The search is case-sensitive.
  auto tool = MakeTool("http://ChangeToServerName/");
  EXPECT_TRUE(tool->ValidateTestUrl());
  EXPECT_TRUE(tool->messages.empty());
}

TEST_F(ProxyDebugToolTest, RequestFormsByMode) {
  struct Case {
    const char* label;
    const char* url;
    int mode;
    const char* port;
    const char* connect;
    const char* request;
  } cases[] = {
      {"direct sends no credentials", "http://h:8080/a?b=1", dlg::kModeDirect, "", "connect 8080",
       "GET /a?b=1 HTTP/1.1\r\nHost: h\r\n\r\n"},
      {"https direct is plain text to 443", "https://h/x", dlg::kModeDirect, "", "connect 443",
       "GET /x HTTP/1.1\r\nHost: h\r\n\r\n"},
      {"no path", "http://h", dlg::kModeDirect, "", "connect 80", "GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
      // No credentials before the proxy has asked for them (this one never
      // answers).
      {"proxy form, no credentials first", "http://h", dlg::kModeUseProxy, "3128", "connect 3128",
       "GET http://h HTTP/1.1\r\nHost: h\r\n\r\n"},
      {"leading digits", "http://h/", dlg::kModeUseProxy, "81x", "connect 81",
       "GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n"},
      // A port that is no TCP port is refused, never wrapped to 16 bits
      // (83616 would connect to 18080 while the pane shows 83616).
      {"port that is no number", "http://h/", dlg::kModeUseProxy, "proxy", nullptr, ""},
      {"proxy port above 65535", "http://h/", dlg::kModeUseProxy, "83616", nullptr, ""},
      {"negative proxy port", "http://h/", dlg::kModeUseProxy, "-47396", nullptr, ""},
      {"destination port above 65535", "http://h:83616/", dlg::kModeDirect, "", nullptr, ""},
      {"largest port", "http://h:65535/", dlg::kModeDirect, "", "connect 65535", "GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
      // CR or LF would split the request and carry the credentials into a
      // request of the URL's choosing: such URLs are refused.
      {"CRLF in the url", "http://h/ HTTP/1.1\r\nHost: h\r\n\r\nGET http://evil.example/", dlg::kModeUseProxy, "3128",
       nullptr, ""},
      {"LF in the url", "http://h/\nx", dlg::kModeDirect, "", nullptr, ""},
      {"TAB in the url", "http://h/\tx", dlg::kModeDirect, "", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sockets->calls.clear();
    sockets->written.clear();
    auto tool = MakeTool(c.url);
    tool->SelectRadio(c.mode);
    tool->m_proxyServer = "proxy.test";
    tool->m_proxyPort = c.port;
    tool->m_userName = "user";
    tool->m_password = "pass";
    tool->OnTestNow();
    if (c.connect != nullptr) {
      EXPECT_THAT(sockets->calls, ::testing::Contains(c.connect));
    } else {
      EXPECT_THAT(sockets->calls, ::testing::Not(::testing::Contains(::testing::StartsWith("connect"))));
    }
    EXPECT_EQ(sockets->written, c.request);
    // The password never reaches the pane, in clear or encoded.
    EXPECT_THAT(tool->m_output, Not(HasSubstr("pass")));
    EXPECT_THAT(tool->m_output, Not(HasSubstr("dXNlcjpwYXNz")));
  }
}

TEST_F(ProxyDebugToolTest, RefusalsSayWhy) {
  auto tool = MakeTool("http://h/\r\nX: y");
  tool->SelectRadio(dlg::kModeDirect);
  tool->OnTestNow();
  EXPECT_THAT(tool->m_output,
              HasSubstr("The Test URL contains control characters (such as CR or LF); no request is sent."));

  tool = MakeTool("http://h/");
  tool->SelectRadio(dlg::kModeUseProxy);
  tool->m_proxyServer = "proxy.test";
  tool->m_proxyPort = "83616";
  tool->OnTestNow();
  EXPECT_THAT(tool->m_output, HasSubstr("DoProxyTest: connectTo: proxy.test:83616"));
  EXPECT_THAT(tool->m_output, HasSubstr("Port 83616 is not a TCP port (1-65535); no connection made."));
}

// A core dump taken while the request with the credential token exists
// would hold the password: the process is not dumpable then, and is again
// afterwards.
TEST_F(ProxyDebugToolTest, NotDumpableWhileTheCredentialIsHeld) {
  ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  auto tool = MakeTool("http://h/");
  tool->SelectRadio(dlg::kModeUseProxy);
  tool->m_proxyServer = "proxy.test";
  tool->m_proxyPort = "3128";
  tool->m_userName = "user";
  tool->m_password = "pass";
  tool->OnTestNow();
  EXPECT_EQ(sockets->dumpableAtWrite, 0);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
}

TEST_F(ProxyDebugToolTest, EmptyUserNameSendsNoCredentials) {
  auto tool = MakeTool("http://h/");
  tool->SelectRadio(dlg::kModeUseProxy);
  tool->m_proxyServer = "proxy.test";
  tool->m_proxyPort = "3128";
  tool->m_password = "typed anyway";
  tool->OnTestNow();
  EXPECT_EQ(sockets->written, "GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n");
}

// --- Auto config mode --------------------------------------------------------------

TEST_F(ProxyDebugToolTest, AutoConfigCallsTheScriptUpToThreeTimes) {
  struct Case {
    const char* label;
    ScriptPlan plan;
    int calls;
    std::vector<std::string> expectedInOrder;
    const char* connect;  // null: no connection
  } cases[] = {
      {"first call names a proxy",
       {false, {0}, "proxy.test", 3128},
       1,
       {"DoProxyTest: connectTo: proxy.test:3128"},
       "connect 3128"},
      {"second call succeeds",
       {false, {-2, 0}, "proxy.test", 8080},
       2,
       {"DoProxyTest: connectTo: proxy.test:8080"},
       "connect 8080"},
      {"every call fails", {false, {-1}, "", 0}, 3, {"GetProxyFromPAC failed: 'Configuration Error (-1)'"}, nullptr},
      {"positive code is no answer",
       {false, {1}, "", 0},
       3,
       {"GetProxyFromPAC failed: 'Error detecting proxy (1)'"},
       nullptr},
      {"direct answer",
       {false, {0}, "", 0},
       1,
       {"The auto config script for this destiniation uses a direct connection.", "DoProxyTest: connectTo: h:80"},
       "connect 80"},
      {"proxy with port 0 is taken as direct",
       {false, {0}, "proxy.test", 0},
       1,
       {"The auto config script for this destiniation uses a direct connection.", "DoProxyTest: connectTo: h:80"},
       "connect 80"},
      {"script URL not usable",
       {true, {0}, "", 0},
       0,
       {"There is a problem with the specified auto config script."},
       nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    sockets->calls.clear();
    sockets->written.clear();
    ScriptedTool tool(sockets, clock, &c.plan);
    tool.m_testUrl = "http://h/x";
    tool.m_scriptUrl = "intranet/proxy.pac";
    tool.SelectRadio(dlg::kModeAutoConfig);
    tool.OnTestNow();
    EXPECT_EQ(c.plan.pacUrlCalls, 1);
    EXPECT_EQ(c.plan.pacCalls, c.calls);
    if (c.calls > 0) {
      EXPECT_EQ(c.plan.seenUrl, "http://h/x");
      EXPECT_EQ(c.plan.seenPacUrl, "normalized:intranet/proxy.pac");
    }
    auto lines = tool.Lines();
    auto at = lines.begin();
    for (const std::string& expected : c.expectedInOrder) {
      at = std::find(at, lines.end(), expected);
      EXPECT_NE(at, lines.end()) << expected << "\n" << tool.m_output;
    }
    if (c.connect != nullptr) {
      EXPECT_THAT(sockets->calls, ::testing::Contains(c.connect));
    } else {
      EXPECT_TRUE(sockets->calls.empty());
    }
  }
}

// The script's proxies in order, as a browser tries them: one that cannot be
// connected to is reported to the test's detector, which then names the next.
TEST_F(ProxyDebugToolTest, AutoConfigTriesTheScriptsProxiesInOrder) {
  waypost::testing::TempDir dir;
  const std::string script = dir.Write(
      "list.pac", "function FindProxyForURL(u, h) { return 'PROXY p1.test:3128; PROXY p2.test:8080; DIRECT'; }\n");
  struct Case {
    const char* label;
    std::set<int> refused;
    std::vector<std::string> connects;
    std::vector<std::string> lines;
  } cases[] = {
      {"the first works", {}, {"connect 3128"}, {}},
      {"the first fails: the second",
       {3128},
       {"connect 3128", "connect 8080"},
       {"The proxy p1.test:3128 failed; trying the script's next entry."}},
      {"both fail: DIRECT, the script's last entry",
       {3128, 8080},
       {"connect 3128", "connect 8080", "connect 80"},
       {"The proxy p1.test:3128 failed; trying the script's next entry.",
        "The proxy p2.test:8080 failed; trying the script's next entry.",
        "The auto config script for this destiniation uses a direct connection."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sockets->calls.clear();
    sockets->refusedPorts = c.refused;
    auto tool = MakeTool("http://h/x");
    tool->m_scriptUrl = "file://" + script;
    tool->SelectRadio(dlg::kModeAutoConfig);
    tool->OnTestNow();
    std::vector<std::string> connects;
    for (const std::string& call : sockets->calls) {
      if (call.rfind("connect ", 0) == 0) connects.push_back(call);
    }
    EXPECT_EQ(connects, c.connects) << tool->m_output;
    for (const std::string& line : c.lines) EXPECT_THAT(tool->Lines(), ::testing::Contains(line));
  }
  sockets->refusedPorts.clear();
}

TEST_F(ProxyDebugToolTest, AutoConfigProxyGetsTheProxyFormWithoutCredentialsFirst) {
  ScriptPlan plan{false, {0}, "proxy.test", 3128};
  ScriptedTool tool(sockets, clock, &plan);
  tool.m_testUrl = "http://h/x";
  tool.m_scriptUrl = "http://wpad/proxy.pac";
  tool.m_userName = "user";
  tool.m_password = "pass";
  tool.SelectRadio(dlg::kModeAutoConfig);
  tool.OnTestNow();
  EXPECT_EQ(sockets->written, "GET http://h/x HTTP/1.1\r\nHost: h\r\n\r\n");
}

// After a 407 the test reads every Proxy-Authenticate, chooses as browsers
// do (or as forced), sends the credentials of that scheme only, and says so
// line by line. Rows: label, forced scheme, the 407's challenges, the second
// answer, the second request's authorization ("" = none sent), a line.
TEST_F(ProxyDebugToolTest, AuthenticatesOnlyAfterAChallenge) {
  const char* k407 = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n";
  struct Case {
    const char* label;
    const char* scheme;
    const char* challenges;
    const char* second;
    const char* authorization;
    const char* line;
  } cases[] = {
      {"Basic when asked", "any", "Proxy-Authenticate: Basic realm=\"x\"\r\n", "HTTP/1.1 200 OK\r\n\r\n",
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n", "Basic authentication accepted: the proxy answered 200."},
      {"a wrong password is refused plainly", "any", "Proxy-Authenticate: Basic realm=\"x\"\r\n",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n",
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n", "The proxy refused the Basic credentials (407 again)."},
      {"NTLM preferred to Basic", "any", "Proxy-Authenticate: Basic realm=\"x\"\r\nProxy-Authenticate: NTLM\r\n",
       "HTTP/1.1 200 OK\r\n\r\n", "Proxy-Authorization: NTLM TlRMTVNTUAABAAAAB4IIAAAAAAAgAAAAAAAAACAAAAA=\r\n",
       "Proxy authentication offered: Basic, NTLM"},
      {"Basic forced", "basic", "Proxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"x\"\r\n",
       "HTTP/1.1 200 OK\r\n\r\n", "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n", "Authenticating with Basic."},
      {"a forced scheme not offered", "ntlm", "Proxy-Authenticate: Basic realm=\"x\"\r\n", "", "",
       "The proxy does not offer ntlm; no credentials sent."},
      {"nothing the test speaks", "any", "Proxy-Authenticate: Digest realm=\"x\"\r\n", "", "",
       "None of these is Negotiate, NTLM or Basic; no credentials sent."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sockets->written.clear();
    sockets->arrivals.clear();
    sockets->inbox.clear();
    auto tool = MakeTool("http://h/");
    tool->SelectRadio(dlg::kModeUseProxy);
    tool->m_proxyServer = "proxy.test";
    tool->m_proxyPort = "3128";
    tool->m_userName = "user";
    tool->m_password = "pass";
    tool->m_authScheme = c.scheme;
    const double now = clock->Seconds();
    Answer(now, std::string(k407) + c.challenges + "\r\n");
    if (*c.second != '\0') Answer(now + 1.0, c.second);
    tool->OnTestNow();
    const std::string first = "GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n";
    ASSERT_EQ(sockets->written.substr(0, first.size()), first);
    const std::string rest = sockets->written.substr(first.size());
    if (*c.authorization == '\0') {
      EXPECT_EQ(rest, "");
    } else {
      EXPECT_EQ(rest, std::string("GET http://h/ HTTP/1.1\r\n") + c.authorization + "Host: h\r\n\r\n");
    }
    EXPECT_THAT(tool->m_output, HasSubstr(c.line));
    // ("pass" itself stands in the banner's "password".)
    EXPECT_THAT(tool->m_output, Not(HasSubstr("dXNlcjpwYXNz")));
  }
}

// --- Nested handlers ---------------------------------------------------------------

TEST_F(ProxyDebugToolTest, HandlersClickedDuringATestRunInsideIt) {
  auto tool = MakeTool();
  Answer(0, "HTTP/1.0 200 OK\r\n\r\n");
  int nested = 0;
  tool->onPump = [&] {
    // The first pump: "Clear Output" and then the example button, as if
    // clicked while the test waits.
    if (nested++ == 0) {
      tool->OnClearOutput();
      tool->OnExampleWeb();
    }
  };
  tool->OnTestNow();
  // The pane lost the test's first lines, and the test went on to the end
  // with the URL it started with.
  EXPECT_THAT(tool->Lines(), ElementsAre("Bytes pending: 19", "Got 19 bytes:", "HTTP/1.0 200 OK", "", "",
                                         "-- End of data --", "HTTP OK response.", "", "==> Test complete.", ""));
  EXPECT_EQ(tool->m_testUrl, kWebExample);
  EXPECT_EQ(sockets->written, "GET /path?q=1 HTTP/1.1\r\nHost: server.test\r\n\r\n");
}

TEST_F(ProxyDebugToolTest, NestedTestRunsToItsEndInsideTheOuterOne) {
  auto tool = MakeTool();
  int depth = 0;
  tool->onPump = [&] {
    if (depth++ == 0) tool->OnTestNow();
  };
  Answer(0, "HTTP/1.0 200 OK\r\n\r\n");
  tool->OnTestNow();
  EXPECT_EQ(tool->CountLinesStartingWith("==> Attempting connection..."), 2);
  EXPECT_EQ(tool->CountLinesStartingWith("==> Test complete."), 2);
  // The inner test took the answer; the outer one waited to its limit.
  EXPECT_EQ(tool->CountLinesStartingWith("HTTP OK response."), 1);
  EXPECT_EQ(tool->CountLinesStartingWith("No data pending"), 21);
}

// --- Window life, resets and detection ------------------------------------------------

TEST_F(ProxyDebugToolTest, SocketLayerStartAndRelease) {
  sockets->startupOk = false;
  {
    HeadlessTool tool(sockets, clock);
    EXPECT_EQ(tool.m_output, "\r\n * * * Failed to initialize Windows networking. * * * \r\n\r\n");
    EXPECT_EQ(sockets->startups, 1);
    EXPECT_EQ(sockets->cleanups, 0);
  }
  // Released once, even though the start failed.
  EXPECT_EQ(sockets->cleanups, 1);
}

bool NoDownload(const char*, std::string&, std::string&) { return false; }

TEST_F(ProxyDebugToolTest, CreateMakesOneDetectorAndKeepsIt) {
  HeadlessTool tool(sockets, clock, NoDownload);
  tool.windowFails = 1;
  EXPECT_EQ(tool.CreateWithDetector(), 0);
  CWaypost* first = tool.m_detector.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->debug_dialog, &tool);
  // A retry after the failed window keeps the detector.
  EXPECT_EQ(tool.CreateWithDetector(), 1);
  EXPECT_EQ(tool.m_detector.get(), first);
  // Once created, further calls only answer.
  EXPECT_EQ(tool.CreateWithDetector(), 1);
  EXPECT_EQ(tool.windowAttempts, 2);
  EXPECT_EQ(tool.m_detector.get(), first);

  HeadlessTool noCallbacks(sockets, clock);
  EXPECT_EQ(noCallbacks.CreateWithDetector(), 1);
  EXPECT_EQ(noCallbacks.m_detector, nullptr);
}

TEST_F(ProxyDebugToolTest, ShowAndHideResetModeAndBrowser) {
  HeadlessTool tool(sockets, clock, NoDownload);
  tool.CreateWithDetector();
  tool.SelectRadio(dlg::kModeUseProxy);
  tool.OnProxyModeChanged();
  tool.SelectRadio(dlg::kBrowserNetscape);
  tool.OnBrowserNetscape();
  EXPECT_EQ(tool.m_detector->browser_choice, 2);
  EXPECT_TRUE(tool.IsControlEnabled(dlg::kProxyServer));

  tool.OnShowWindow();
  EXPECT_TRUE(tool.IsChecked(dlg::kModeDirect));
  EXPECT_FALSE(tool.IsChecked(dlg::kModeUseProxy));
  EXPECT_TRUE(tool.IsChecked(dlg::kBrowserDefault));
  EXPECT_FALSE(tool.IsChecked(dlg::kBrowserNetscape));
  EXPECT_EQ(tool.m_detector->browser_choice, 0);
  for (int id : {dlg::kProxyServer, dlg::kProxyPort, dlg::kUserName, dlg::kPassword}) {
    EXPECT_FALSE(tool.IsControlEnabled(id)) << id;
  }
  EXPECT_TRUE(tool.IsControlEnabled(dlg::kTestUrl));
  // The script URL keeps what the rule gave it with "Use proxy" checked.
  EXPECT_FALSE(tool.IsControlEnabled(dlg::kScriptUrl));

  tool.SelectRadio(dlg::kModeAutoConfig);
  tool.OnAutoConfigSelected();
  EXPECT_TRUE(tool.IsControlEnabled(dlg::kScriptUrl));
  tool.OnShowWindow();
  EXPECT_TRUE(tool.IsControlEnabled(dlg::kScriptUrl));
}

TEST_F(ProxyDebugToolTest, BrowserRadiosWithoutDetectorDoNothing) {
  HeadlessTool tool(sockets, clock);
  tool.CreateWithDetector();
  tool.m_testUrl = "http://server.test/";
  tool.OnBrowserIE();
  tool.OnDetectFromBrowser();
  EXPECT_EQ(tool.m_output, "");
}

TEST_F(ProxyDebugToolTest, ClearOutput) {
  HeadlessTool tool(sockets, clock);
  tool.OnClearOutput();
  EXPECT_EQ(tool.m_output, "");
  tool.AppendOutput("line");
  tool.AppendOutput("ends itself\r\n");
  EXPECT_EQ(tool.m_output, "line\r\nends itself\r\n\r\n");
  tool.OnClearOutput();
  EXPECT_EQ(tool.m_output, "");
}

TEST_F(ProxyDebugToolTest, ExampleButtonsSetThePlaceholders) {
  HeadlessTool tool(sockets, clock);
  tool.m_testUrl = "http://edited/";
  tool.OnExampleWeb();
  EXPECT_EQ(tool.m_testUrl, "http://changeToWebServerName");
  tool.OnExampleConferenceServer();
  EXPECT_EQ(tool.m_testUrl, "http://changeToServerName:443/proxyDebug");
  EXPECT_FALSE(tool.ValidateTestUrl());
}

// The window's clock: a sleep lasts at least what was asked, and the time
// read around it moves by as much (only a lower bound: a loaded machine may
// sleep longer).
TEST(SystemClockTest, SleepsAtLeastWhatIsAsked) {
  const std::shared_ptr<Clock> clock = SystemClock();
  const Stopwatch before = clock->Now();
  clock->Sleep(120);
  EXPECT_GE(SecondsBetween(before, clock->Now()), 0.118);
}

}  // namespace
}  // namespace waypost
