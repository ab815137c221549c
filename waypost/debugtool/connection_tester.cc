// The Proxy Debug Tool's connection test ("Test Now"): directly, through the
// typed proxy, or through the proxy a script names, with the answer shown in
// the output pane. It reaches the controls only through the virtual hooks
// (proxy_debug_tool.h), like the rest of the tool.
#include "waypost/debugtool/proxy_debug_tool.h"

#include <strings.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "waypost/auth/negotiate.h"
#include "waypost/auth/ntlm.h"
#include "waypost/debugtool/connection_platform.h"
#include "waypost/debugtool/http_status.h"
#include "waypost/debugtool/test_request.h"
#include "waypost/util/text.h"

namespace waypost {
namespace {

// Host, path and the proxy host a script names: at most 1023 characters each.
constexpr int kNameChars = 1023;
// A chunk of the answer is read into 32768 bytes, one kept for the
// terminator; more pending bytes are read in the next rounds.
constexpr unsigned int kChunkBytes = 32767;
constexpr int kPauseMilliseconds = 500;
constexpr double kReadLimitSeconds = 10.2;
constexpr int kPacAttempts = 3;
// Proxies of one script tried in turn when connections fail; a script names
// a few at most.
constexpr size_t kMaxProxiesTried = 8;
constexpr size_t kKeptAnswerBytes = 65536;
constexpr int kMaxNegotiateLegs = 3;

constexpr char kAuthenticationBanner[] =
    "\r\n**\r\n** Proxy Authentication failed, username/password required **\r\n**\r\n";

// A formatted line of any length.
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line;
  if (n > 0) {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, again);
    line.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return line;
}

// The port as the C library's atoi reads it (leading blanks, sign, digits;
// 0 without digits), clamped instead of overflowing.
int PortNumber(const std::string& text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// While a credential is in memory the process may not dump core or be
// traced: a core file of the test would hold the password. The previous
// state comes back afterwards, since the host application owns the process.
class NonDumpableScope {
 public:
  NonDumpableScope() : m_previous(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)) { (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }
  ~NonDumpableScope() {
    if (m_previous > 0) (void)prctl(PR_SET_DUMPABLE, m_previous, 0, 0, 0);
  }
  NonDumpableScope(const NonDumpableScope&) = delete;
  NonDumpableScope& operator=(const NonDumpableScope&) = delete;

 private:
  int m_previous;
};

// A CR or LF in the test URL would end the request line and let the rest of
// the URL become headers or a second request (carrying the credentials);
// other control characters have no place in a request line either.
bool HasControlCharacters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

bool IsTcpPort(int port) { return port >= 1 && port <= 65535; }

// The schemes the test speaks, in the order browsers prefer them.
constexpr const char* kSchemes[] = {"Negotiate", "NTLM", "Basic"};

bool SameScheme(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The scheme to use among those offered: the forced one if offered, else
// the first of kSchemes offered; "" when none fits.
std::string ChooseScheme(const std::vector<ProxyChallenge>& offered, const std::string& wanted) {
  for (const char* scheme : kSchemes) {
    if (wanted != "any" && strcasecmp(wanted.c_str(), scheme) != 0) continue;
    for (const ProxyChallenge& c : offered) {
      if (SameScheme(c.scheme, scheme)) return scheme;
    }
  }
  return {};
}

// "DOMAIN\user" -> DOMAIN, user; "user" and "user@realm" -> "", as typed.
void SplitUserName(const std::string& typed, std::string* domain, std::string* user) {
  const size_t slash = typed.find('\\');
  if (slash == std::string::npos) {
    domain->clear();
    *user = typed;
  } else {
    *domain = typed.substr(0, slash);
    *user = typed.substr(slash + 1);
  }
}

// This machine's short name, upper-cased, as Windows names workstations.
std::string WorkstationName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "WORKSTATION";
  std::string s(name, strnlen(name, sizeof name - 1));
  s = s.substr(0, s.find('.'));
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The NTLM answer to a challenge: NTLMv2 when the challenge allows it,
// else the version 1 messages. "" when no message could be built.
std::string NtlmAuthenticate(const std::string& negotiate, const std::string& challenge, const std::string& typed,
                             const std::string& password) {
  std::string domain;
  std::string user;
  SplitUserName(typed, &domain, &user);
  const std::string workstation = WorkstationName();
  const int needed = NTLMAuth::createAuthenticateMessageV2(nullptr, 0, negotiate.c_str(), challenge.c_str(),
                                                           domain.c_str(), user.c_str(), workstation.c_str(),
                                                           password.c_str());
  if (needed < -1) {
    std::string out(static_cast<size_t>(-needed), '\0');
    const int n = NTLMAuth::createAuthenticateMessageV2(out.data(), -needed, negotiate.c_str(), challenge.c_str(),
                                                        domain.c_str(), user.c_str(), workstation.c_str(),
                                                        password.c_str());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }
  return {};
}

class CWaypostScriptDetector final : public ProxyDebugTool::ScriptDetector {
 public:
  CWaypostScriptDetector(DownloadFn download, DownloadTextFn downloadText, ProxyDebugModel* tool)
      : m_detector(download, downloadText) {
    m_detector.AttachDebugDialog(tool);
  }
  char* GetProxyPACURL(char* url) override { return m_detector.GetProxyPACURL(url); }
  int GetProxyFromPAC(const char* url, char* host, int hostSize, int* port, const char* pacUrl) override {
    return m_detector.GetProxyFromPAC(url, host, hostSize, port, pacUrl);
  }
  void ReportProxyFailure(const char* host, int port) override { m_detector.ReportProxyFailure(host, port); }

 private:
  CWaypost m_detector;
};

}  // namespace

ProxyDebugTool::ScriptDetector::~ScriptDetector() = default;

void ProxyDebugTool::ScriptDetector::ReportProxyFailure(const char* host, int port) {
  (void)host;
  (void)port;
}

// --- Test Now ----------------------------------------------------------------------

void ProxyDebugTool::OnTestNow() {
  UpdateData(true);
  if (!ValidateTestUrl()) return;
  AppendOutput("\r\n==> Attempting connection...");
  {
    const NonDumpableScope noDump;
    std::string token = MakeCredentialToken(m_userName, m_password);
    RunTest(token);
    WipeSecret(token);
  }
  AppendOutput("\r\n==> Test complete.\r\n");
}

void ProxyDebugTool::RunTest(const std::string& credentialToken) {
  m_destPort = 0;
  m_testStatus = kNoAnswer;
  if (m_testUrl.empty()) {
    AppendOutput("Please fill out the Server URL field.");
    return;
  }
  // Handlers that run nested while the test pumps messages may change the
  // fields; the test works on what they held when it started.
  const std::string url = m_testUrl;
  if (HasControlCharacters(url)) {
    AppendOutput("The Test URL contains control characters (such as CR or LF); no request is sent.");
    return;
  }
  char host[kNameChars + 1] = "";
  char path[kNameChars + 1] = "";
  if (!CWaypost::ExtractHostname(url.c_str(), host, kNameChars, &m_destPort, path, kNameChars)) {
    AppendOutput("Failed to extract host/port from URL.");
    return;
  }
  const std::string originRequest = ComposeOriginRequest(host, path);

  if (IsChecked(dlg::kModeDirect)) {
    DoProxyTest(host, m_destPort, originRequest.c_str());
  } else if (IsChecked(dlg::kModeUseProxy)) {
    if (m_proxyServer.empty()) {
      AppendOutput("Please specify a proxy server.");
      return;
    }
    if (m_proxyPort.empty()) {
      AppendOutput("Please specify a proxy port.");
      return;
    }
    const std::string server = m_proxyServer;
    ProxyAuthTest(server.c_str(), PortNumber(m_proxyPort), url, host, credentialToken);
  } else if (IsChecked(dlg::kModeAutoConfig)) {
    AutoConfigTest(url, credentialToken, host, originRequest);
  } else {
    AppendOutput("Selection not supported.");
  }
}

void ProxyDebugTool::AutoConfigTest(const std::string& url, const std::string& token, const std::string& host,
                                    const std::string& originRequest) {
  if (m_scriptUrl.empty()) {
    AppendOutput("Please specify a URL for the auto config script.");
    return;
  }
  std::unique_ptr<ScriptDetector> detector = MakeScriptDetector();
  std::vector<char> scriptUrl(m_scriptUrl.begin(), m_scriptUrl.end());
  scriptUrl.push_back('\0');
  char* pacUrl = detector->GetProxyPACURL(scriptUrl.data());
  if (pacUrl == nullptr) {
    AppendOutput("There is a problem with the specified auto config script.");
    return;
  }

  // The script's entries in order, as a browser tries them: a proxy that
  // cannot be connected to is reported, the detector then puts it last, and
  // the next one is tried. A proxy named again means every one has failed.
  std::vector<std::string> failed;
  for (size_t tried = 0; tried <= kMaxProxiesTried; ++tried) {
    char proxyHost[kNameChars + 1] = "";
    int proxyPort = 0;
    int result = 0;
    for (int attempt = 0; attempt < kPacAttempts; ++attempt) {
      proxyHost[0] = '\0';
      proxyPort = 0;
      result = detector->GetProxyFromPAC(url.c_str(), proxyHost, kNameChars, &proxyPort, pacUrl);
      if (result == 0) break;
    }

    if (result != 0) {
      // A positive code leaves host and port unset just as a failure does, so
      // it is reported the same way rather than tested as a direct answer.
      Text message;
      CWaypost::GetProxyErrorCode(result, &message);
      Text line;
      line.Format("GetProxyFromPAC failed: '%s'", message.Chars());
      AppendOutput(line.Chars());
      break;
    }
    if (proxyHost[0] == '\0' || proxyPort == 0) {
      AppendOutput("The auto config script for this destiniation uses a direct connection.");
      DoProxyTest(host.c_str(), m_destPort, originRequest.c_str());
      break;
    }
    const std::string proxy = std::string(proxyHost) + ":" + std::to_string(proxyPort);
    if (std::find(failed.begin(), failed.end(), proxy) != failed.end()) {
      AppendOutput("Every proxy the auto config script names failed.");
      break;
    }
    m_connectFailed = false;
    ProxyAuthTest(proxyHost, proxyPort, url, host, token);
    if (!m_connectFailed) break;
    failed.push_back(proxy);
    detector->ReportProxyFailure(proxyHost, proxyPort);
    AppendOutput(FormatLine("The proxy %s failed; trying the script's next entry.", proxy.c_str()));
  }
  delete[] pacUrl;
}

std::unique_ptr<ProxyDebugTool::ScriptDetector> ProxyDebugTool::MakeScriptDetector() {
  return std::make_unique<CWaypostScriptDetector>(m_downloadCallback, m_downloadCallbackText, this);
}

void ProxyDebugTool::DoProxyTest(const char* host, int port, const char* request) {
  const int socket = OpenConnection(host, port);
  if (socket < 0) return;
  Exchange(socket, request);
  CloseConnection(socket);
}

int ProxyDebugTool::OpenConnection(const char* host, int port) {
  AppendOutput(FormatLine("DoProxyTest: connectTo: %s:%d\r\n", host, port));
  PumpMessages();
  if (!IsTcpPort(port)) {
    // Sent as 16 bits the port would wrap (83616 connects to 18080) while
    // the line above shows the typed number.
    AppendOutput(FormatLine("Port %d is not a TCP port (1-65535); no connection made.", port));
    return -1;
  }

  const int socket = m_sockets->OpenSocket();
  uint32_t address = 0;
  if (!m_sockets->Resolve(host, &address)) {
    m_connectFailed = true;
    AppendOutput(FormatLine("gethostbyname failed for '%s'", host));
    m_sockets->Close(socket);
    return -1;
  }
  // The port goes out as the 16-bit network value, as htons makes it.
  const int connected = m_sockets->Connect(socket, address, static_cast<uint16_t>(port));
  if (connected != 0) {
    m_connectFailed = true;
    unsigned char b[4];
    std::memcpy(b, &address, sizeof b);
    const unsigned int shown = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned int>(b[3]) << 24);
    AppendOutput(FormatLine("connect() to server %s[%8X]:%d failed, error code %d (WSAerror = %d)", host, shown, port,
                            connected, m_sockets->LastError()));
    CloseConnection(socket);
    return -1;
  }
  m_sockets->AddSocketDescriptor(socket, 0);
  m_sockets->SetSystemBuffers(socket, -1);
  m_sockets->SetBlocking(socket);
  return socket;
}

bool ProxyDebugTool::Exchange(int socket, const std::string& request) {
  m_answer.clear();
  m_testStatus = kNoAnswer;
  if (m_sockets->WriteBytes(socket, reinterpret_cast<const unsigned char*>(request.data()),
                            static_cast<unsigned int>(request.size()), nullptr) == 0) {
    AppendOutput("Failed to write data to socket.");
    return false;
  }
  ReadResponse(socket);
  return true;
}

void ProxyDebugTool::CloseConnection(int socket) {
  m_sockets->RemoveSocketDescriptor(socket);
  m_sockets->Close(socket);
}

void ProxyDebugTool::ProxyAuthTest(const char* proxyHost, int port, const std::string& url, const std::string& host,
                                   const std::string& basicToken) {
  int socket = OpenConnection(proxyHost, port);
  if (socket < 0) return;
  std::string request = ComposeProxyRequest(url, "", host);
  if (!Exchange(socket, request)) return CloseConnection(socket);
  ProxyAnswer answer = ReadProxyAnswer(m_answer);
  if (answer.status != 407) return CloseConnection(socket);

  std::string offered;
  for (const ProxyChallenge& c : answer.challenges) offered += (offered.empty() ? "" : ", ") + c.scheme;
  AppendOutput("Proxy authentication offered: " + (offered.empty() ? std::string("none") : offered));
  std::string scheme = ChooseScheme(answer.challenges, m_authScheme);
  if (scheme.empty()) {
    AppendOutput(m_authScheme == "any" ? std::string("None of these is Negotiate, NTLM or Basic; no credentials sent.")
                                       : "The proxy does not offer " + m_authScheme + "; no credentials sent.");
    return CloseConnection(socket);
  }
  // Negotiate needs no typed credentials: the ticket comes from the user's
  // cache. Its first token is made before anything is sent, so that without
  // a ticket the test can say why and, as browsers do, go on with the next
  // scheme the proxy offers.
  NegotiateAuth negotiate;
  std::string negotiateToken;
  if (scheme == "Negotiate") {
    AppendOutput("Authenticating with Negotiate (Kerberos, service HTTP@" + std::string(proxyHost) + ").");
    std::string error;
    if (!negotiate.Step(proxyHost, "", &negotiateToken, &error)) {
      AppendOutput("Negotiate: " + error);
      std::vector<ProxyChallenge> others;
      for (const ProxyChallenge& c : answer.challenges) {
        if (!SameScheme(c.scheme, "Negotiate")) others.push_back(c);
      }
      scheme = m_authScheme == "any" ? ChooseScheme(others, "any") : std::string();
      if (!scheme.empty() && m_userName.empty()) {
        AppendOutput("The proxy also offers " + scheme + ", which needs a user name; none was given.");
        scheme.clear();
      }
      if (scheme.empty()) return CloseConnection(socket);
    }
  }
  if (scheme != "Negotiate") AppendOutput("Authenticating with " + scheme + ".");
  if (scheme != "Negotiate" && m_userName.empty()) {
    AppendOutput("The proxy asks for " + scheme + " credentials; no user name was given.");
    return CloseConnection(socket);
  }
  // A proxy that closes after its 407 gets the next request on a new
  // connection; NTLM's and Negotiate's rounds must share one.
  if (answer.closes) {
    CloseConnection(socket);
    socket = OpenConnection(proxyHost, port);
    if (socket < 0) return;
  }

  bool sent = false;
  if (scheme == "Basic") {
    request = ComposeProxyRequest(url, basicToken, host);
    sent = Exchange(socket, request);
  } else if (scheme == "NTLM") {
    char ntlmNegotiate[64];
    if (NTLMAuth::createNegotiateMessageV2(ntlmNegotiate, sizeof ntlmNegotiate) < 0) return CloseConnection(socket);
    request = ComposeAuthorizedProxyRequest(url, "NTLM", ntlmNegotiate, host);
    if (!Exchange(socket, request)) return CloseConnection(socket);
    answer = ReadProxyAnswer(m_answer);
    std::string challenge;
    for (const ProxyChallenge& c : answer.challenges) {
      if (SameScheme(c.scheme, "NTLM") && !c.data.empty()) challenge = c.data;
    }
    if (answer.status != 407 || challenge.empty() || answer.closes) {
      AppendOutput("The proxy sent no NTLM challenge on this connection.");
      return CloseConnection(socket);
    }
    std::string authenticate = NtlmAuthenticate(ntlmNegotiate, challenge, m_userName, m_password);
    if (authenticate.empty()) {
      AppendOutput("The NTLM challenge could not be answered (no NTLMv2 target information, or no libcrypto).");
      return CloseConnection(socket);
    }
    WipeSecret(request);
    request = ComposeAuthorizedProxyRequest(url, "NTLM", authenticate, host);
    WipeSecret(authenticate);
    sent = Exchange(socket, request);
  } else {
    // Kerberos takes one leg; a proxy may ask for more (bounded).
    for (int leg = 0; leg < kMaxNegotiateLegs && !negotiateToken.empty(); ++leg) {
      request = ComposeAuthorizedProxyRequest(url, "Negotiate", negotiateToken, host);
      sent = Exchange(socket, request);
      if (!sent) break;
      answer = ReadProxyAnswer(m_answer);
      std::string reply;
      for (const ProxyChallenge& c : answer.challenges) {
        if (SameScheme(c.scheme, "Negotiate") && !c.data.empty()) reply = c.data;
      }
      if (answer.status != 407 || reply.empty() || answer.closes) break;
      std::string error;
      if (!negotiate.Step(proxyHost, reply, &negotiateToken, &error)) {
        AppendOutput("Negotiate: " + error);
        break;
      }
    }
  }
  WipeSecret(request);
  CloseConnection(socket);
  if (!sent) return;
  answer = ReadProxyAnswer(m_answer);
  if (answer.status == 407) {
    AppendOutput("The proxy refused the " + scheme + " credentials (407 again).");
  } else if (answer.status != 0) {
    AppendOutput(FormatLine("%s authentication accepted: the proxy answered %d.", scheme.c_str(), answer.status));
  }
}

void ProxyDebugTool::WriteStatusLine(int code) {
  switch (code) {
    case 0:
      AppendOutput("No HTTP response code detected.");
      break;
    case 200:
      AppendOutput("HTTP OK response.");
      break;
    case 401:
    case 407:
      AppendOutput(kAuthenticationBanner);
      break;
    default:
      break;
  }
}

void ProxyDebugTool::ReadResponse(int socket) {
  bool done = false;
  unsigned int count = 0;
  const Stopwatch start = m_clock->Now();
  std::vector<unsigned char> buffer(kChunkBytes + 1);
  for (;;) {
    const int ok = m_sockets->PendingBytes(socket, &count);
    if (ok != 0 && count != 0) {
      AppendOutput(FormatLine("Bytes pending: %u", count));
      const unsigned int piece = std::min(count, kChunkBytes);
      if (m_sockets->ReadBytes(socket, buffer.data(), piece, nullptr) != 0) {
        AppendOutput(FormatLine("Got %u bytes:", piece));
        buffer[piece] = '\0';
        const char* text = reinterpret_cast<const char*>(buffer.data());
        // The handshakes need the head only; a long page is not kept whole.
        if (m_answer.size() < kKeptAnswerBytes) m_answer.append(text, piece);
        AppendOutput(text);
        AppendOutput("-- End of data --");
        const int code = ParseHttpStatus(text);
        if (m_testStatus == kNoAnswer) m_testStatus = code;
        WriteStatusLine(code);
      }
      m_clock->Sleep(kPauseMilliseconds);
      if (m_sockets->PendingBytes(socket, &count) == 0 || count == 0) done = true;
    } else {
      const double elapsed = SecondsBetween(start, m_clock->Now());
      if (ok == 0 && count != 0) {
        AppendOutput(FormatLine("Error on socket, %.2f seconds elapsed", elapsed));
      } else {
        AppendOutput(FormatLine("No data pending, %.2f seconds elapsed", elapsed));
      }
      m_clock->Sleep(kPauseMilliseconds);
    }
    PumpMessages();
    if (done) break;
    if (SecondsBetween(start, m_clock->Now()) >= kReadLimitSeconds) break;
  }
}

}  // namespace waypost
