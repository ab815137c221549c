// The Proxy Debug Tool's model: its output pane, the enable rules of its
// controls, the browser and example buttons and "Detect from Browser". The
// connection test of "Test Now" is connection_tester.cc. Both reach the
// controls only through the virtual hooks, so the window, the command-line
// host and headless tests all run this code.
#include "waypost/debugtool/proxy_debug_tool.h"

#include <cstdio>

#include "waypost/debugtool/connection_platform.h"

namespace waypost {
namespace {

// The proxy host GetProxy writes: at most 1023 characters.
constexpr int kNameChars = 1023;

// No id is in both groups, so at most one of these two tests holds for an id. SelectRadio relies
// on that to change one group and leave the other's choice alone.
bool InModeGroup(int id) { return id == dlg::kModeDirect || id == dlg::kModeUseProxy || id == dlg::kModeAutoConfig; }

bool InBrowserGroup(int id) {
  return id == dlg::kBrowserDefault || id == dlg::kBrowserIE || id == dlg::kBrowserNetscape ||
         id == dlg::kBrowserMozilla;
}

}  // namespace

// With only "Use auto config script" checked this rule enables the script URL alone, while
// EnableRuleForAutoConfigSelected enables user name and password as well. Which handler ran last
// therefore decides about the credentials.
ModeControls EnableRuleForModeChanged(bool useProxyChecked, bool autoConfigChecked) {
  ModeControls c;
  c.server = c.port = c.userName = c.password = useProxyChecked;
  c.scriptUrl = autoConfigChecked;
  return c;
}

ModeControls EnableRuleForAutoConfigSelected(bool useProxyChecked, bool autoConfigChecked) {
  ModeControls c;
  c.server = c.port = useProxyChecked;
  c.userName = c.password = c.scriptUrl = autoConfigChecked;
  return c;
}

ProxyDebugTool::ProxyDebugTool(DownloadFn downloadCallback, DownloadTextFn downloadTextCallback,
                               std::shared_ptr<SocketLayer> sockets, std::shared_ptr<Clock> clock)
    : m_downloadCallback(downloadCallback),
      m_downloadCallbackText(downloadTextCallback),
      m_sockets(sockets ? std::move(sockets) : SystemSocketLayer()),
      m_clock(clock ? std::move(clock) : SystemClock()) {
  // A failed start leaves the object usable. During construction virtual calls reach this class's
  // own hooks, where IsWindowVisible is false, so the message waits in m_output until a later
  // RefreshOutput shows it.
  m_socketsStarted = m_sockets->Startup();
  if (!m_socketsStarted) AppendOutput("\r\n * * * Failed to initialize Windows networking. * * * \r\n");
}

ProxyDebugTool::~ProxyDebugTool() {
  // The detector was given a pointer to this object by AttachDebugDialog, so it goes while every
  // member still exists. Left to member destruction it would outlive m_sockets and the control
  // maps, which are declared after it.
  m_detector.reset();
  // Released once, also after a failed start.
  m_sockets->Cleanup();
}

int ProxyDebugTool::CreateWithDetector() {
  if (m_created != 0) return m_created;
  // The window comes before the detector, so when CreateDialogWindow runs OnShowWindow on the
  // first try, SetBrowserChoice finds no detector and skips the reset.
  m_created = CreateDialogWindow();
  // Made whatever the window did; a retry after a failed window keeps it.
  if (!m_detector) {
    // The plain callback wins when both are given. With neither, m_detector stays null, and
    // SetBrowserChoice and OnDetectFromBrowser return without it.
    if (m_downloadCallback != nullptr) {
      m_detector = std::make_unique<CWaypost>(m_downloadCallback, nullptr);
    } else if (m_downloadCallbackText != nullptr) {
      m_detector = std::make_unique<CWaypost>(nullptr, m_downloadCallbackText);
    }
    if (m_detector) m_detector->AttachDebugDialog(this);
  }
  return m_created;
}

// --- Output -------------------------------------------------------------------

void ProxyDebugTool::OnOutputAppended() {
  // While the window is hidden the text only gathers in m_output; OnShowWindow refreshes the pane
  // later.
  if (IsWindowVisible()) RefreshOutput();
}

void ProxyDebugTool::RefreshOutput() { ShowOutput(m_output); }

void ProxyDebugTool::OnInitDialog() {
  UpdateData(false);
  RefreshOutput();
}

void ProxyDebugTool::OnClearOutput() {
  if (m_output.empty()) return;
  m_output.clear();
  RefreshOutput();
}

// --- Enable rules and resets ------------------------------------------------------

void ProxyDebugTool::ApplyEnableRule(const ModeControls& rule) {
  EnableControl(dlg::kProxyServer, rule.server);
  EnableControl(dlg::kProxyPort, rule.port);
  EnableControl(dlg::kUserName, rule.userName);
  EnableControl(dlg::kPassword, rule.password);
  EnableControl(dlg::kScriptUrl, rule.scriptUrl);
}

void ProxyDebugTool::OnProxyModeChanged() {
  ApplyEnableRule(EnableRuleForModeChanged(IsChecked(dlg::kModeUseProxy), IsChecked(dlg::kModeAutoConfig)));
}

void ProxyDebugTool::OnAutoConfigSelected() {
  ApplyEnableRule(EnableRuleForAutoConfigSelected(IsChecked(dlg::kModeUseProxy), IsChecked(dlg::kModeAutoConfig)));
}

void ProxyDebugTool::OnShowWindow() {
  RefreshOutput();
  // The rule runs with the radios as they were; the script URL keeps what it
  // gives, the other four edits are disabled below anyway.
  OnProxyModeChanged();
  SelectRadio(dlg::kModeDirect);
  EnableControl(dlg::kTestUrl, true);
  // Called by hand because SelectRadio only records the radio's state here and runs no handler.
  // Without the call the detector would keep the browser chosen before.
  OnBrowserDefault();
  SelectRadio(dlg::kBrowserDefault);
  EnableControl(dlg::kProxyServer, false);
  EnableControl(dlg::kProxyPort, false);
  EnableControl(dlg::kUserName, false);
  EnableControl(dlg::kPassword, false);
}

// --- Browser and example buttons ------------------------------------------------

void ProxyDebugTool::SetBrowserChoice(int choice) {
  if (m_detector) m_detector->SetBrowser(choice);
}

void ProxyDebugTool::OnBrowserDefault() { SetBrowserChoice(0); }
void ProxyDebugTool::OnBrowserIE() { SetBrowserChoice(1); }
void ProxyDebugTool::OnBrowserNetscape() { SetBrowserChoice(2); }
void ProxyDebugTool::OnBrowserMozilla() { SetBrowserChoice(3); }

void ProxyDebugTool::OnExampleConferenceServer() {
  m_testUrl = kConferenceServerExample;
  SetControlText(dlg::kTestUrl, m_testUrl);
}

void ProxyDebugTool::OnExampleWeb() {
  m_testUrl = kWebExample;
  SetControlText(dlg::kTestUrl, m_testUrl);
}

bool ProxyDebugTool::ValidateTestUrl() {
  // Both searches are needed: "Web" stands between "To" and "ServerName" in the second
  // placeholder, so neither contains the other. A match anywhere in the URL counts.
  if (m_testUrl.find("changeToServerName") == std::string::npos &&
      m_testUrl.find("changeToWebServerName") == std::string::npos) {
    return true;
  }
  ShowMessage("Please change the Test URL to a valid server name.", "Proxy Debug Tool");
  return false;
}

// --- Detect from Browser -----------------------------------------------------------

void ProxyDebugTool::OnDetectFromBrowser() {
  UpdateData(true);
  if (!ValidateTestUrl()) return;
  if (!m_detector) return;
  AppendOutput("\r\n==> Attempting to detect proxy settings from the specifed browser.");

  // The detector may rewrite m_testUrl (SetValues) while it works.
  const std::string url = m_testUrl;
  // Starts as an empty string, so a call that succeeds without writing a host is taken as a direct
  // connection. The array has one element more than the size passed to GetProxy.
  char host[kNameChars + 1] = "";
  // Cleared so that the port of an earlier detection cannot be paired with a new host. Still 0
  // afterwards, it leaves the port field empty.
  m_detectedPort = 0;
  const int r = m_detector->GetProxy(url.c_str(), host, kNameChars, &m_detectedPort);
  if (r < 0) {
    char line[64];
    // The cast prints the bits of the negative code: -2 appears as 0xfffffffe. The longest line
    // has 44 characters and fits the buffer.
    std::snprintf(line, sizeof line, "GetProxy failed with return code 0x%x.", static_cast<unsigned int>(r));
    AppendOutput(line);
    AppendOutput("Note: automatic configuration scripts (ins, pac files) take precedence over proxy server settings.");
  } else if (host[0] != '\0') {
    m_proxyServer = host;
    m_proxyPort = m_detectedPort != 0 ? std::to_string(m_detectedPort) : std::string();
    // The radio is set before the rule runs, because OnProxyModeChanged reads it back through
    // IsChecked. UpdateData(false) then carries the new server and port to the controls.
    SelectRadio(dlg::kModeUseProxy);
    OnProxyModeChanged();
    UpdateData(false);
    if (m_detectedPort == 1080) {
      AppendOutput("Warning:");
      AppendOutput("Port 1080 often reflects a SOCKS proxy.  This may not work with the conferencing software.");
    }
  } else {
    AppendOutput("Direct connection detected.\r\n");
    SelectRadio(dlg::kModeDirect);
    OnProxyModeChanged();
  }
  AppendOutput("==> Proxy Detection Complete.\r\n");
}

// --- Controls without a window -----------------------------------------------------

void ProxyDebugTool::UpdateData(bool /*saveAndValidate*/) {}

bool ProxyDebugTool::IsChecked(int id) const {
  const auto it = m_checked.find(id);
  return it != m_checked.end() && it->second;
}

void ProxyDebugTool::SelectRadio(int id) {
  for (int other : {dlg::kModeDirect, dlg::kModeUseProxy, dlg::kModeAutoConfig, dlg::kBrowserDefault, dlg::kBrowserIE,
                    dlg::kBrowserNetscape, dlg::kBrowserMozilla}) {
    // Selecting kBrowserIE clears the other browser radios and leaves the mode as it is. An id of
    // neither group, such as kTestUrl, changes nothing.
    if ((InModeGroup(id) && InModeGroup(other)) || (InBrowserGroup(id) && InBrowserGroup(other))) {
      m_checked[other] = other == id;
    }
  }
}

void ProxyDebugTool::EnableControl(int id, bool enable) { m_enabled[id] = enable; }

bool ProxyDebugTool::IsControlEnabled(int id) const {
  const auto it = m_enabled.find(id);
  return it == m_enabled.end() || it->second;
}

void ProxyDebugTool::SetControlText(int /*id*/, const std::string& /*text*/) {}

bool ProxyDebugTool::IsWindowVisible() const { return false; }

void ProxyDebugTool::ShowOutput(const std::string& /*text*/) {}

void ProxyDebugTool::ShowMessage(const std::string& /*text*/, const std::string& /*caption*/) {}

void ProxyDebugTool::PumpMessages() {}

// Running both handlers puts the states kept in memory into the reset condition: Direct and
// Default selected, the proxy and credential edits disabled.
int ProxyDebugTool::CreateDialogWindow() {
  OnInitDialog();
  OnShowWindow();
  return 1;
}

}  // namespace waypost
