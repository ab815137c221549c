// The Proxy Debug Tool window under a real X server (Xvfb): clicks are
// wxEVT_BUTTON / wxEVT_RADIOBUTTON events sent to the controls, the message
// box is answered through wxTEST_DIALOG, and "Test Now" talks to a real
// origin on 127.0.0.1. Only the dialog's exported interface and the toolkit
// are used, as a host would.
#include "waypost/debugtool/proxy_debug_dlg.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "waypost/debugtool/testing/local_servers.h"
#include "waypost/testing/lines.h"

namespace {

namespace dlg = waypost::dlg;
using ::testing::HasSubstr;
using ::testing::Not;

bool NoDownload(const char*, std::string&, std::string& detail) {
  detail = "no downloads in this test";
  return false;
}

// The message box of a placeholder test URL, checked as it appears.
class ExpectPlaceholderBox : public wxExpectModalBase<wxMessageDialog, ExpectPlaceholderBox> {
 public:
  explicit ExpectPlaceholderBox(wxWindow* owner) : m_owner(owner) {}

 protected:
  int OnInvoked(wxMessageDialog* box) const override {
    EXPECT_EQ(box->GetMessage(), "Please change the Test URL to a valid server name.");
    EXPECT_EQ(box->GetTitle(), "Proxy Debug Tool");
    const long style = box->GetMessageDialogStyle();
    EXPECT_TRUE(style & wxOK);
    EXPECT_FALSE(style & (wxCANCEL | wxYES_NO));
    EXPECT_TRUE(style & wxICON_EXCLAMATION);
    EXPECT_EQ(box->GetParent(), m_owner);
    return wxID_OK;
  }

 private:
  wxWindow* m_owner;
};

// Keeps the pending GTK work (layout, scrolling) moving until `done` holds
// or 30 seconds pass (a loaded machine is slow; a pass returns at once).
template <typename Condition>
bool WaitFor(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr) {
      while (loop->Pending()) loop->Dispatch();
    }
    wxMilliSleep(5);
  }
  return true;
}

class ProxyDebugDlgTest : public ::testing::Test {
 protected:
  void TearDown() override { delete m_dlg; }

  CProxyDebugDlg* Open(DownloadFn download = NoDownload) {
    m_dlg = new CProxyDebugDlg(nullptr, download, nullptr);
    EXPECT_NE(m_dlg->Create(), 0);
    return m_dlg;
  }

  wxWindow* Control(int id) const {
    wxWindow* w = m_dlg->FindWindow(id);
    EXPECT_NE(w, nullptr) << "no control " << id;
    return w;
  }
  wxTextCtrl* Edit(int id) const { return dynamic_cast<wxTextCtrl*>(Control(id)); }
  wxRadioButton* Radio(int id) const { return dynamic_cast<wxRadioButton*>(Control(id)); }
  bool Checked(int id) const { return Radio(id)->GetValue(); }
  bool Enabled(int id) const { return Control(id)->IsThisEnabled(); }
  std::string Pane() const { return std::string(Edit(dlg::kOutput)->GetValue().utf8_str()); }

  void Click(int id) {
    wxWindow* button = Control(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
  }
  // As a mouse click does: the radio becomes checked, then it notifies.
  void ClickRadio(int id) {
    wxRadioButton* radio = Radio(id);
    radio->SetValue(true);
    wxCommandEvent click(wxEVT_RADIOBUTTON, id);
    click.SetEventObject(radio);
    click.SetInt(1);
    radio->GetEventHandler()->ProcessEvent(click);
  }
  void TypeUrl(const std::string& url) { Edit(dlg::kTestUrl)->SetValue(wxString::FromUTF8(url.c_str())); }

  // The five mode-dependent edits: server, port, user name, password, script URL.
  std::vector<bool> ModeEdits() const {
    return {Enabled(dlg::kProxyServer), Enabled(dlg::kProxyPort), Enabled(dlg::kUserName), Enabled(dlg::kPassword),
            Enabled(dlg::kScriptUrl)};
  }

  CProxyDebugDlg* m_dlg{nullptr};
};

TEST_F(ProxyDebugDlgTest, OpensWithTheTemplatesControls) {
  Open();
  EXPECT_TRUE(m_dlg->IsShown());
  EXPECT_EQ(m_dlg->GetTitle(), "Proxy Debug Tool");
  EXPECT_EQ(Edit(dlg::kTestUrl)->GetValue(), "http://changeToServerName:443/proxyDebug");

  const struct {
    int id;
    const char* label;
  } labelled[] = {
      {dlg::kExampleConferenceServer, "Example: Conference Server"},
      {dlg::kExampleWeb, "Example: Web"},
      {dlg::kDetectFromBrowser, "Detect from Browser"},
      {dlg::kBrowserDefault, "Default"},
      {dlg::kBrowserIE, "IE"},
      {dlg::kBrowserNetscape, "Netscape"},
      {dlg::kBrowserMozilla, "Mozilla"},
      {dlg::kModeDirect, "Direct connection"},
      {dlg::kModeUseProxy, "Use proxy  (also displays any settings detected from browser)"},
      {dlg::kModeAutoConfig, "Use auto config script (processed with \"Test Now\", does not reflect browser settings)"},
      {dlg::kTestNow, "Test Now"},
      {dlg::kClearOutput, "Clear Output"},
      {wxID_OK, "Close"},
  };
  for (const auto& l : labelled) {
    SCOPED_TRACE(l.label);
    EXPECT_EQ(Control(l.id)->GetLabel(), wxString::FromUTF8(l.label));
  }
  EXPECT_TRUE(Edit(dlg::kPassword)->HasFlag(wxTE_PASSWORD));
  EXPECT_TRUE(Edit(dlg::kOutput)->IsMultiLine());
  EXPECT_FALSE(Edit(dlg::kOutput)->IsEditable());
  EXPECT_EQ(dynamic_cast<wxButton*>(Control(dlg::kTestNow)), m_dlg->GetDefaultItem());

  // The static texts, in the template's words.
  std::vector<std::string> labels;
  std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
    for (wxWindow* child : w->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child)) {
        wxString label = text->GetLabel();
        label.Replace("\n", " ");  // where the long note wraps
        labels.emplace_back(label.utf8_str());
      }
      collect(child);
    }
  };
  collect(m_dlg);
  EXPECT_THAT(labels, ::testing::UnorderedElementsAre(
                          "Test URL:", "This URL is used for both \"Detect from Browser\" and \"Test Now\"", "Proxy:",
                          "Server:", "Port:", "Script URL:", "Proxy Authorization  (if required by your proxy server)",
                          "Password:", "Username:"));

  // Showing reset the mode to Direct connection and the browser to Default.
  EXPECT_TRUE(Checked(dlg::kModeDirect));
  EXPECT_TRUE(Checked(dlg::kBrowserDefault));
  EXPECT_EQ(ModeEdits(), (std::vector<bool>{false, false, false, false, false}));
  EXPECT_TRUE(Enabled(dlg::kTestUrl));
}

TEST_F(ProxyDebugDlgTest, TabOrderFollowsTheTemplate) {
  Open();
  // The keyboard visits the controls in the template's order.
  const int expected[] = {dlg::kTestUrl,
                          dlg::kExampleConferenceServer,
                          dlg::kExampleWeb,
                          dlg::kDetectFromBrowser,
                          dlg::kBrowserDefault,
                          dlg::kBrowserIE,
                          dlg::kBrowserNetscape,
                          dlg::kBrowserMozilla,
                          dlg::kModeDirect,
                          dlg::kModeUseProxy,
                          dlg::kModeAutoConfig,
                          dlg::kProxyServer,
                          dlg::kProxyPort,
                          dlg::kScriptUrl,
                          dlg::kUserName,
                          dlg::kPassword,
                          dlg::kTestNow,
                          dlg::kClearOutput,
                          wxID_OK};
  std::vector<int> order;
  std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
    for (wxWindow* child : w->GetChildren()) {
      if (child->GetId() > 0 && child->GetId() != dlg::kOutput && child->AcceptsFocusFromKeyboard()) {
        order.push_back(child->GetId());
      }
      walk(child);
    }
  };
  walk(m_dlg);
  order.erase(std::remove_if(order.begin(), order.end(),
                             [&](int id) {
                               return std::find(std::begin(expected), std::end(expected), id) == std::end(expected);
                             }),
              order.end());
  EXPECT_EQ(order, std::vector<int>(std::begin(expected), std::end(expected)));
  EXPECT_FALSE(Edit(dlg::kOutput)->AcceptsFocusFromKeyboard());
}

TEST_F(ProxyDebugDlgTest, CreateTwiceKeepsWindowAndDetector) {
  Open();
  CWaypost* detector = m_dlg->m_detector.get();
  ASSERT_NE(detector, nullptr);
  EXPECT_EQ(detector->debug_dialog, static_cast<waypost::ProxyDebugModel*>(m_dlg));
  m_dlg->Hide();
  EXPECT_NE(m_dlg->Create(), 0);
  EXPECT_EQ(m_dlg->m_detector.get(), detector);
  // A second Create does not show a hidden window again.
  EXPECT_FALSE(m_dlg->IsShown());
}

TEST_F(ProxyDebugDlgTest, EnableRules) {
  Open();
  struct Step {
    int radio;
    std::vector<bool> edits;  // server, port, user name, password, script URL
  } steps[] = {
      {dlg::kModeUseProxy, {true, true, true, true, false}},   {dlg::kModeAutoConfig, {false, false, true, true, true}},
      {dlg::kModeDirect, {false, false, false, false, false}}, {dlg::kModeAutoConfig, {false, false, true, true, true}},
      {dlg::kModeUseProxy, {true, true, true, true, false}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.radio);
    ClickRadio(s.radio);
    EXPECT_EQ(ModeEdits(), s.edits);
  }
}

TEST_F(ProxyDebugDlgTest, HideAndShowReset) {
  Open();
  ClickRadio(dlg::kModeUseProxy);
  ClickRadio(dlg::kBrowserNetscape);
  EXPECT_EQ(m_dlg->m_detector->browser_choice, 2);
  m_dlg->m_output = "kept\r\n";

  // "Close" hides the window (the host still owns it).
  Click(wxID_OK);
  EXPECT_FALSE(m_dlg->IsShown());
  EXPECT_TRUE(Checked(dlg::kModeDirect));
  EXPECT_TRUE(Checked(dlg::kBrowserDefault));
  EXPECT_EQ(m_dlg->m_detector->browser_choice, 0);

  ClickRadio(dlg::kModeAutoConfig);
  ClickRadio(dlg::kBrowserMozilla);
  m_dlg->Show();
  EXPECT_TRUE(Checked(dlg::kModeDirect));
  EXPECT_FALSE(Checked(dlg::kModeAutoConfig));
  EXPECT_TRUE(Checked(dlg::kBrowserDefault));
  EXPECT_FALSE(Checked(dlg::kBrowserMozilla));
  EXPECT_EQ(m_dlg->m_detector->browser_choice, 0);
  // Server, port, user name and password go off; the script URL keeps what
  // the rule gave it with "Use auto config script" still checked.
  EXPECT_EQ(ModeEdits(), (std::vector<bool>{false, false, false, false, true}));
  EXPECT_TRUE(Enabled(dlg::kTestUrl));
  // The output stays, and the pane shows it.
  EXPECT_EQ(Pane(), "kept\r\n");
}

TEST_F(ProxyDebugDlgTest, PlaceholderUrlShowsTheMessageBox) {
  Open();
  m_dlg->m_output.clear();
  wxTEST_DIALOG(Click(dlg::kTestNow), ExpectPlaceholderBox(m_dlg));
  wxTEST_DIALOG(Click(dlg::kDetectFromBrowser), ExpectPlaceholderBox(m_dlg));
  Click(dlg::kExampleWeb);
  EXPECT_EQ(Edit(dlg::kTestUrl)->GetValue(), "http://changeToWebServerName");
  wxTEST_DIALOG(Click(dlg::kTestNow), ExpectPlaceholderBox(m_dlg));
  EXPECT_EQ(m_dlg->m_output, "");
  EXPECT_EQ(Pane(), "");

  Click(dlg::kExampleConferenceServer);
  EXPECT_EQ(Edit(dlg::kTestUrl)->GetValue(), "http://changeToServerName:443/proxyDebug");
}

TEST_F(ProxyDebugDlgTest, DetectFromBrowser) {
  struct Case {
    const char* registry;  // in testdata/
    std::string server;    // the server edit afterwards
    std::string port;
    int mode;  // the selected mode radio afterwards
    std::vector<bool> edits;
    std::vector<std::string> lines;  // after the banner, in this order
  } cases[] = {
      {"ie_manual_proxy_1080.reg",
       "socks.example.test",
       "1080",
       dlg::kModeUseProxy,
       {true, true, true, true, false},
       {"Warning:", "Port 1080 often reflects a SOCKS proxy.  This may not work with the conferencing software.",
        "==> Proxy Detection Complete.", ""}},
      {"empty.reg",
       "kept.example",
       "",
       dlg::kModeDirect,
       {false, false, false, false, false},
       {"Direct connection detected.", "", "==> Proxy Detection Complete.", ""}},
      {"ie_script_download_fails.reg",
       "kept.example",
       "",
       dlg::kModeDirect,
       {false, false, false, false, false},
       {"GetProxy failed with return code 0xfffffffe.",
        "Note: automatic configuration scripts (ins, pac files) take precedence over proxy server settings.",
        "==> Proxy Detection Complete.", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    const std::string registry = std::string(WAYPOST_SOURCE_DIR) + "/waypost/debugtool/testdata/" + c.registry;
    setenv("WAYPOST_REGISTRY", registry.c_str(), 1);
    Open();
    m_dlg->m_output.clear();
    Edit(dlg::kProxyServer)->ChangeValue("kept.example");
    ClickRadio(dlg::kBrowserIE);
    TypeUrl("http://www.example.com/");
    Click(dlg::kDetectFromBrowser);
    unsetenv("WAYPOST_REGISTRY");

    const std::vector<std::string> lines = waypost::testing::SplitLines(Pane());
    auto at =
        std::find(lines.begin(), lines.end(), "==> Attempting to detect proxy settings from the specifed browser.");
    ASSERT_NE(at, lines.end()) << Pane();
    EXPECT_TRUE(at != lines.begin() && at[-1].empty());
    // The detector's own diagnostics come in between, then the outcome.
    ASSERT_GE(static_cast<size_t>(lines.end() - at), c.lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.lines.size()), lines.end()), c.lines)
        << Pane();
    EXPECT_EQ(Edit(dlg::kProxyServer)->GetValue(), c.server);
    EXPECT_EQ(Edit(dlg::kProxyPort)->GetValue(), c.port);
    EXPECT_TRUE(Checked(c.mode));
    EXPECT_EQ(ModeEdits(), c.edits);
    delete m_dlg;
    m_dlg = nullptr;
  }
}

TEST_F(ProxyDebugDlgTest, WithoutCallbacksDetectionIsSilent) {
  m_dlg = new CProxyDebugDlg(nullptr, nullptr, nullptr);
  ASSERT_NE(m_dlg->Create(), 0);
  EXPECT_EQ(m_dlg->m_detector, nullptr);
  m_dlg->m_output.clear();
  ClickRadio(dlg::kBrowserIE);
  TypeUrl("http://www.example.com/");
  Click(dlg::kDetectFromBrowser);
  EXPECT_EQ(m_dlg->m_output, "");
}

TEST_F(ProxyDebugDlgTest, TestNowWritesThePane) {
  std::string error;
  auto origin = waypost::testing::OriginServer::Start(&error);
  ASSERT_NE(origin, nullptr) << error;
  Open();
  TypeUrl(origin->Url("/echo/window"));
  Click(dlg::kTestNow);

  const std::string pane = Pane();
  EXPECT_THAT(pane, HasSubstr("\r\n==> Attempting connection...\r\nDoProxyTest: connectTo: 127.0.0.1:"));
  EXPECT_THAT(pane, HasSubstr("GET /echo/window HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  EXPECT_THAT(pane, HasSubstr("-- End of data --\r\nHTTP OK response.\r\n"));
  EXPECT_THAT(pane, HasSubstr("\r\n==> Test complete.\r\n\r\n"));
  EXPECT_EQ(pane, m_dlg->m_output);

  // The pane is scrolled to its end: its last line is in view.
  wxTextCtrl* out = Edit(dlg::kOutput);
  EXPECT_TRUE(WaitFor([&] {
    const int range = out->GetScrollRange(wxVERTICAL);
    return range > 0 && out->GetScrollPos(wxVERTICAL) + out->GetScrollThumb(wxVERTICAL) >= range;
  })) << "pos "
      << out->GetScrollPos(wxVERTICAL) << " thumb " << out->GetScrollThumb(wxVERTICAL) << " range "
      << out->GetScrollRange(wxVERTICAL);

  Click(dlg::kClearOutput);
  EXPECT_EQ(Pane(), "");
  EXPECT_EQ(m_dlg->m_output, "");
}

TEST_F(ProxyDebugDlgTest, ClickDuringATestRunsInsideIt) {
  std::string error;
  auto origin = waypost::testing::OriginServer::Start(&error);
  ASSERT_NE(origin, nullptr) << error;
  Open();
  TypeUrl(origin->Url("/echo/nested"));
  m_dlg->m_output.clear();
  // Queued now, handled by the test's first pump: "Clear Output" runs in the
  // middle of the test, which then goes on.
  wxQueueEvent(Control(dlg::kClearOutput), new wxCommandEvent(wxEVT_BUTTON, dlg::kClearOutput));
  Click(dlg::kTestNow);
  const std::string pane = Pane();
  EXPECT_THAT(pane, Not(HasSubstr("==> Attempting connection...")));
  EXPECT_THAT(pane, HasSubstr("HTTP OK response."));
  EXPECT_THAT(pane, HasSubstr("==> Test complete."));
}

TEST_F(ProxyDebugDlgTest, TextThatIsNotUtf8IsStillShown) {
  Open();
  m_dlg->m_output.clear();
  m_dlg->AppendOutput("caf\xE9 and caf\xC3\xA9");
  EXPECT_EQ(Edit(dlg::kOutput)->GetValue(), wxString::FromUTF8("caf\xC3\xA9 and caf\xC3\xA9\r\n"));
}

}  // namespace
