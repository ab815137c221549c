// The Proxy Debug Tool without a window: its fields, the enable rules of its
// controls, "Detect from Browser" and the connection test of "Test Now". The
// wxWidgets dialog (CProxyDebugDlg) derives from this class and overrides the
// control hooks; the command-line host and headless tests use it as it is,
// with the controls' states kept in memory. So every one of them runs the
// same handlers.
#ifndef WAYPOST_DEBUGTOOL_PROXY_DEBUG_TOOL_H_
#define WAYPOST_DEBUGTOOL_PROXY_DEBUG_TOOL_H_

#include <map>
#include <memory>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/export.h"

namespace waypost {

class Clock;
class SocketLayer;

// The controls of the dialog, by their identifiers.
namespace dlg {
constexpr int kProxyServer = 203;
constexpr int kProxyPort = 204;
constexpr int kTestUrl = 205;
constexpr int kUserName = 206;
constexpr int kBrowserDefault = 208;
constexpr int kPassword = 213;
constexpr int kBrowserIE = 216;
constexpr int kBrowserNetscape = 217;
constexpr int kBrowserMozilla = 230;
constexpr int kScriptUrl = 231;
constexpr int kModeUseProxy = 232;
constexpr int kModeAutoConfig = 233;
constexpr int kModeDirect = 234;
constexpr int kOutput = 1021;
constexpr int kClearOutput = 1022;
constexpr int kDetectFromBrowser = 1023;
constexpr int kTestNow = 1024;
constexpr int kExampleWeb = 1025;
constexpr int kExampleConferenceServer = 1026;
}  // namespace dlg

// The test URL the dialog starts with, and the two example placeholders.
inline constexpr char kConferenceServerExample[] = "http://changeToServerName:443/proxyDebug";
inline constexpr char kWebExample[] = "http://changeToWebServerName";

// Which of the five mode-dependent edits are enabled.
struct ModeControls {
  bool server{false};     // 203
  bool port{false};       // 204
  bool userName{false};   // 206
  bool password{false};   // 213
  bool scriptUrl{false};  // 231
  bool operator==(const ModeControls& o) const {
    return server == o.server && port == o.port && userName == o.userName && password == o.password &&
           scriptUrl == o.scriptUrl;
  }
};

// The enable rule after a click on "Direct connection" or "Use proxy" (and
// on every show or hide): server, port, user name and password follow "Use
// proxy"; the script URL follows "Use auto config script".
WAYPOST_EXPORT ModeControls EnableRuleForModeChanged(bool useProxyChecked, bool autoConfigChecked);
// The enable rule after a click on "Use auto config script": server and port
// follow "Use proxy"; user name, password and script URL follow "Use auto
// config script".
WAYPOST_EXPORT ModeControls EnableRuleForAutoConfigSelected(bool useProxyChecked, bool autoConfigChecked);

// Status code of the first answer chunk of a test (ParseHttpStatus), or
// kNoAnswer when no chunk was read.
constexpr int kNoAnswer = -1;

class WAYPOST_EXPORT ProxyDebugTool : public ProxyDebugModel {
 public:
  // Either callback may be null. A null socket layer or clock uses the
  // system's. Starts the socket layer; when that fails, the pane's first
  // lines say so and tests cannot connect.
  ProxyDebugTool(DownloadFn downloadCallback, DownloadTextFn downloadTextCallback,
                 std::shared_ptr<SocketLayer> sockets = nullptr, std::shared_ptr<Clock> clock = nullptr);
  // Frees the detector and releases the socket layer.
  ~ProxyDebugTool() override;

  ProxyDebugTool(const ProxyDebugTool&) = delete;
  ProxyDebugTool& operator=(const ProxyDebugTool&) = delete;

  // --- Fields (m_testUrl, m_proxyServer, m_proxyPort and m_output are the
  // model's). The password is never written to the pane or anywhere else.
  std::string m_password;
  std::string m_userName;
  std::string m_scriptUrl;
  DownloadFn m_downloadCallback{nullptr};
  DownloadTextFn m_downloadCallbackText{nullptr};
  std::unique_ptr<CWaypost> m_detector;  // the dialog's own, attached to it
  int m_created{0};
  int m_detectedPort{0};
  int m_destPort{0};
  int m_testStatus{kNoAnswer};  // outcome of the last test, for scripts
  bool m_connectFailed{false};  // the last OpenConnection could not connect
  // The proxy authentication a test may use when a proxy answers 407:
  // "any" takes Negotiate, then NTLM, then Basic, as browsers prefer them;
  // "negotiate", "ntlm" or "basic" forces one. Credentials are never sent
  // before the proxy has asked for them.
  std::string m_authScheme{"any"};

  // --- Creation -------------------------------------------------------------

  // Creates the window once (CreateDialogWindow) and makes the detector,
  // keeping an existing one: a second call after a failed creation tries the
  // window again but never makes a second detector. Returns m_created.
  int CreateWithDetector();

  // --- Handlers, as the window's controls call them ---------------------------

  void OnInitDialog();
  // On every show and every hide: mode back to Direct connection, browser
  // back to Default, the proxy and credential edits disabled.
  void OnShowWindow();
  void OnClearOutput();
  void OnDetectFromBrowser();
  void OnTestNow();
  void OnExampleWeb();
  void OnExampleConferenceServer();
  void OnBrowserDefault();
  void OnBrowserIE();
  void OnBrowserNetscape();
  void OnBrowserMozilla();
  void OnProxyModeChanged();
  void OnAutoConfigSelected();

  // False, after the message box, while the test URL still holds one of the
  // example placeholders; an empty URL passes.
  bool ValidateTestUrl();

  // --- The connection test --------------------------------------------------

  void RunTest(const std::string& credentialToken);
  void DoProxyTest(const char* host, int port, const char* request);
  void ReadResponse(int socket);

  // Shows the whole output in the pane, scrolled to its end.
  void RefreshOutput();

  // --- Controls ---------------------------------------------------------------
  // The window overrides these with its real controls. Without a window the
  // states live here: nothing is checked and everything is enabled at first.

  // Controls to fields (true) or fields to controls (false).
  virtual void UpdateData(bool saveAndValidate);
  virtual bool IsChecked(int id) const;
  // Makes `id` the selected radio of its group (mode or browser).
  virtual void SelectRadio(int id);
  virtual void EnableControl(int id, bool enable);
  virtual bool IsControlEnabled(int id) const;
  virtual void SetControlText(int id, const std::string& text);
  virtual bool IsWindowVisible() const;
  // Sets the pane's text and scrolls to its end.
  virtual void ShowOutput(const std::string& text);
  // A message box with an OK button and an exclamation icon; returns once
  // it is dismissed.
  virtual void ShowMessage(const std::string& text, const std::string& caption);
  // Lets the toolkit handle what is waiting (repaints, clicks); handlers may
  // run nested inside it.
  virtual void PumpMessages();
  // Creates and shows the window; nonzero on success.
  virtual int CreateDialogWindow();

  // The detector of one auto-config test.
  class ScriptDetector {
   public:
    virtual ~ScriptDetector();
    // As CWaypost::GetProxyPACURL: a new array (delete[]) or null.
    virtual char* GetProxyPACURL(char* url) = 0;
    // As the host-and-port form of CWaypost::GetProxyFromPAC.
    virtual int GetProxyFromPAC(const char* url, char* host, int hostSize, int* port, const char* pacUrl) = 0;
    // As CWaypost::ReportProxyFailure: the next answer puts that proxy last.
    virtual void ReportProxyFailure(const char* host, int port);
  };

 protected:
  // A new CWaypost with both callbacks, attached to this tool so that its
  // diagnostics reach the pane. Tests override it to count calls.
  virtual std::unique_ptr<ScriptDetector> MakeScriptDetector();

  void OnOutputAppended() override;

 private:
  WAYPOST_INTERNAL void ApplyEnableRule(const ModeControls& rule);
  WAYPOST_INTERNAL void SetBrowserChoice(int choice);
  WAYPOST_INTERNAL void AutoConfigTest(const std::string& url, const std::string& token, const std::string& host,
                                       const std::string& originRequest);
  WAYPOST_INTERNAL void WriteStatusLine(int code);
  // The test through a proxy: a first request without credentials, and on
  // a 407 the handshake of the chosen scheme on the same connection.
  WAYPOST_INTERNAL void ProxyAuthTest(const char* proxyHost, int port, const std::string& url, const std::string& host,
                                      const std::string& basicToken);
  // Connects as DoProxyTest does; the socket, or -1 after the failure's line.
  WAYPOST_INTERNAL int OpenConnection(const char* host, int port);
  // Sends the request and reads the answer (kept in m_answer); false when
  // it could not be written.
  WAYPOST_INTERNAL bool Exchange(int socket, const std::string& request);
  WAYPOST_INTERNAL void CloseConnection(int socket);

  std::shared_ptr<SocketLayer> m_sockets;
  std::shared_ptr<Clock> m_clock;
  bool m_socketsStarted{false};
  // The bytes of the last answer ReadResponse read, for the handshakes.
  std::string m_answer;
  // Control states without a window.
  std::map<int, bool> m_checked;
  std::map<int, bool> m_enabled;
};

}  // namespace waypost

#endif  // WAYPOST_DEBUGTOOL_PROXY_DEBUG_TOOL_H_
