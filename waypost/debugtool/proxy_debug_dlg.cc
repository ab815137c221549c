// The Proxy Debug Tool window. The layout keeps the order and grouping of the
// original dialog template: the output pane on top, then three framed blocks
// (test URL; browser and mode; proxy authorization) and the buttons. Controls
// are created in the template's tab order, and each keeps the template's
// identifier, so FindWindow(id) reaches it as GetDlgItem did.
#include "waypost/debugtool/proxy_debug_dlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <utility>
#include <vector>

namespace dlg = waypost::dlg;

namespace {

constexpr char kCaption[] = "Proxy Debug Tool";
// One pump drains what is waiting; the cap only guards against a source
// that never runs dry.
constexpr int kMaxEventsPerPump = 10000;

// Text of outside origin (answers of servers) need not be UTF-8: bytes that
// do not form UTF-8 are shown as Latin-1 characters instead of dropping the
// whole text.
wxString ToDisplay(const std::string& bytes) {
  wxString valid = wxString::FromUTF8(bytes.data(), bytes.size());
  if (!valid.empty() || bytes.empty()) return valid;
  std::wstring out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t len = 0;
    wchar_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok && len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
    if (!ok) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return wxString(out);
}

std::string FromControl(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CProxyDebugDlg, wxDialog)
  EVT_SHOW(CProxyDebugDlg::OnShowWindow)
  EVT_INIT_DIALOG(CProxyDebugDlg::OnInitDialog)
  EVT_BUTTON(dlg::kClearOutput, CProxyDebugDlg::OnClearOutput)
  EVT_BUTTON(dlg::kDetectFromBrowser, CProxyDebugDlg::OnDetectFromBrowser)
  EVT_BUTTON(dlg::kTestNow, CProxyDebugDlg::OnTestNow)
  EVT_BUTTON(dlg::kExampleWeb, CProxyDebugDlg::OnExampleWeb)
  EVT_BUTTON(dlg::kExampleConferenceServer, CProxyDebugDlg::OnExampleConferenceServer)
  EVT_RADIOBUTTON(dlg::kBrowserDefault, CProxyDebugDlg::OnBrowserDefault)
  EVT_RADIOBUTTON(dlg::kBrowserIE, CProxyDebugDlg::OnBrowserIE)
  EVT_RADIOBUTTON(dlg::kBrowserNetscape, CProxyDebugDlg::OnBrowserNetscape)
  EVT_RADIOBUTTON(dlg::kBrowserMozilla, CProxyDebugDlg::OnBrowserMozilla)
  EVT_RADIOBUTTON(dlg::kModeUseProxy, CProxyDebugDlg::OnProxyModeChanged)
  EVT_RADIOBUTTON(dlg::kModeAutoConfig, CProxyDebugDlg::OnAutoConfigSelected)
  EVT_RADIOBUTTON(dlg::kModeDirect, CProxyDebugDlg::OnProxyModeChanged)
wxEND_EVENT_TABLE()
    // clang-format on

    CProxyDebugDlg::CProxyDebugDlg(wxWindow* parent, DownloadFn downloadCallback, DownloadTextFn downloadTextCallback)
    : wxDialog(), ProxyDebugTool(downloadCallback, downloadTextCallback), m_parentWindow(parent) {}

CProxyDebugDlg::~CProxyDebugDlg() {
  // The tool's part is destroyed before the window's: nothing the window
  // sends while it goes may reach the handlers.
  m_destroying = true;
  m_outputPane = nullptr;
}

int CProxyDebugDlg::Create() { return CreateWithDetector(); }

int CProxyDebugDlg::CreateDialogWindow() {
  // No toolkit parent: a parent would delete the dialog with itself, and the
  // host owns it.
  if (!wxDialog::Create(nullptr, wxID_ANY, kCaption, wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)) {
    return 0;
  }
  BuildControls();
  if (m_parentWindow != nullptr) {
    const wxRect over = m_parentWindow->GetScreenRect();
    const wxSize size = GetSize();
    Move(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2);
  } else {
    CentreOnScreen();
  }
  Show(true);
  return 1;
}

void CProxyDebugDlg::BuildControls() {
  const auto dlu = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
  const int gap = dlu(4, 4).x;
  const int indent = dlu(18, 0).x;
  // The server, script and credential rows stand indented below their radio.
  const auto indented = [indent](wxSizer* row) {
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    box->AddSpacer(indent);
    box->Add(row, 1, wxEXPAND);
    return box;
  };
  auto* top = new wxBoxSizer(wxVERTICAL);

  // Test URL block.
  auto* urlBlock = new wxStaticBoxSizer(wxVERTICAL, this);
  wxStaticBox* urlBox = urlBlock->GetStaticBox();
  auto* testUrl = new wxTextCtrl(urlBox, dlg::kTestUrl, wxEmptyString, wxDefaultPosition, dlu(244, 14));
  auto* exampleConference = new wxButton(urlBox, dlg::kExampleConferenceServer, "Example: Conference Server");
  auto* exampleWeb = new wxButton(urlBox, dlg::kExampleWeb, "Example: Web");
  auto* urlLabel = new wxStaticText(urlBox, wxID_ANY, "Test URL:");
  auto* urlNote =
      new wxStaticText(urlBox, wxID_ANY, "This URL is used for both \"Detect from Browser\" and \"Test Now\"");
  urlNote->Wrap(dlu(119, 0).x);
  auto* urlRow = new wxBoxSizer(wxHORIZONTAL);
  urlRow->Add(urlLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  urlRow->Add(testUrl, 1, wxALIGN_CENTER_VERTICAL);
  auto* exampleRow = new wxBoxSizer(wxHORIZONTAL);
  exampleRow->Add(urlNote, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  exampleRow->Add(exampleConference, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  exampleRow->Add(exampleWeb, 0, wxALIGN_CENTER_VERTICAL);
  urlBlock->Add(urlRow, 0, wxEXPAND | wxALL, gap);
  urlBlock->Add(exampleRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

  // Browser and mode block. The radios of each group are consecutive
  // siblings, each group opened by wxRB_GROUP, as in the template.
  auto* modeBlock = new wxStaticBoxSizer(wxVERTICAL, this);
  wxStaticBox* modeBox = modeBlock->GetStaticBox();
  auto* detect = new wxButton(modeBox, dlg::kDetectFromBrowser, "Detect from Browser");
  auto* browserDefault =
      new wxRadioButton(modeBox, dlg::kBrowserDefault, "Default", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* browserIE = new wxRadioButton(modeBox, dlg::kBrowserIE, "IE");
  auto* browserNetscape = new wxRadioButton(modeBox, dlg::kBrowserNetscape, "Netscape");
  auto* browserMozilla = new wxRadioButton(modeBox, dlg::kBrowserMozilla, "Mozilla");
  auto* direct =
      new wxRadioButton(modeBox, dlg::kModeDirect, "Direct connection", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* useProxy =
      new wxRadioButton(modeBox, dlg::kModeUseProxy, "Use proxy  (also displays any settings detected from browser)");
  auto* autoConfig =
      new wxRadioButton(modeBox, dlg::kModeAutoConfig,
                        "Use auto config script (processed with \"Test Now\", does not reflect browser settings)");
  auto* server = new wxTextCtrl(modeBox, dlg::kProxyServer, wxEmptyString, wxDefaultPosition, dlu(127, 13));
  auto* port = new wxTextCtrl(modeBox, dlg::kProxyPort, wxEmptyString, wxDefaultPosition, dlu(52, 13));
  auto* scriptUrl = new wxTextCtrl(modeBox, dlg::kScriptUrl, wxEmptyString, wxDefaultPosition, dlu(216, 14));
  auto* proxyLabel = new wxStaticText(modeBox, wxID_ANY, "Proxy:");
  auto* serverLabel = new wxStaticText(modeBox, wxID_ANY, "Server:");
  auto* portLabel = new wxStaticText(modeBox, wxID_ANY, "Port:");
  auto* scriptLabel = new wxStaticText(modeBox, wxID_ANY, "Script URL:");
  auto* browserRow = new wxBoxSizer(wxHORIZONTAL);
  browserRow->Add(proxyLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  browserRow->Add(detect, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  for (wxWindow* radio : {static_cast<wxWindow*>(browserDefault), static_cast<wxWindow*>(browserIE),
                          static_cast<wxWindow*>(browserNetscape), static_cast<wxWindow*>(browserMozilla)}) {
    browserRow->Add(radio, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  }
  auto* serverRow = new wxBoxSizer(wxHORIZONTAL);
  serverRow->Add(serverLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  serverRow->Add(server, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  serverRow->Add(portLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  serverRow->Add(port, 0, wxALIGN_CENTER_VERTICAL);
  auto* scriptRow = new wxBoxSizer(wxHORIZONTAL);
  scriptRow->Add(scriptLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  scriptRow->Add(scriptUrl, 1, wxALIGN_CENTER_VERTICAL);
  modeBlock->Add(browserRow, 0, wxEXPAND | wxALL, gap);
  modeBlock->Add(direct, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  modeBlock->Add(useProxy, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  modeBlock->Add(indented(serverRow), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  modeBlock->Add(autoConfig, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  modeBlock->Add(indented(scriptRow), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

  // Proxy authorization block.
  auto* authBlock = new wxStaticBoxSizer(wxVERTICAL, this);
  wxStaticBox* authBox = authBlock->GetStaticBox();
  auto* userName = new wxTextCtrl(authBox, dlg::kUserName, wxEmptyString, wxDefaultPosition, dlu(71, 13));
  auto* password =
      new wxTextCtrl(authBox, dlg::kPassword, wxEmptyString, wxDefaultPosition, dlu(71, 13), wxTE_PASSWORD);
  auto* authLabel = new wxStaticText(authBox, wxID_ANY, "Proxy Authorization  (if required by your proxy server)");
  auto* passwordLabel = new wxStaticText(authBox, wxID_ANY, "Password:");
  auto* userLabel = new wxStaticText(authBox, wxID_ANY, "Username:");
  auto* credentialRow = new wxBoxSizer(wxHORIZONTAL);
  credentialRow->Add(userLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  credentialRow->Add(userName, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  credentialRow->Add(passwordLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  credentialRow->Add(password, 0, wxALIGN_CENTER_VERTICAL);
  authBlock->Add(authLabel, 0, wxALL, gap);
  authBlock->Add(indented(credentialRow), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

  // Buttons; "Test Now" is the default button, "Close" the OK command.
  auto* testNow = new wxButton(this, dlg::kTestNow, "Test Now");
  auto* clear = new wxButton(this, dlg::kClearOutput, "Clear Output");
  auto* close = new wxButton(this, wxID_OK, "Close");
  testNow->SetDefault();
  auto* actionRow = new wxBoxSizer(wxHORIZONTAL);
  actionRow->Add(testNow, 0, wxRIGHT, gap);
  actionRow->Add(clear, 0);

  // The output pane: created last, out of the tab order, but on top.
  m_outputPane = new wxTextCtrl(this, dlg::kOutput, wxEmptyString, wxDefaultPosition, dlu(300, 140),
                                wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxTE_DONTWRAP);
  m_outputPane->DisableFocusFromKeyboard();

  top->Add(m_outputPane, 1, wxEXPAND | wxALL, gap);
  top->Add(urlBlock, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  top->Add(modeBlock, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  top->Add(authBlock, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  top->Add(actionRow, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, gap);
  top->Add(close, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, gap);
  SetSizerAndFit(top);
}

// --- Data exchange and controls ---------------------------------------------------

std::vector<std::pair<int, std::string*>> CProxyDebugDlg::TextFields() {
  return {{dlg::kTestUrl, &m_testUrl},   {dlg::kProxyServer, &m_proxyServer}, {dlg::kProxyPort, &m_proxyPort},
          {dlg::kPassword, &m_password}, {dlg::kUserName, &m_userName},       {dlg::kScriptUrl, &m_scriptUrl}};
}

bool CProxyDebugDlg::TransferDataToWindow() {
  for (const auto& [id, field] : TextFields()) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id))) edit->ChangeValue(ToDisplay(*field));
  }
  return true;
}

bool CProxyDebugDlg::TransferDataFromWindow() {
  for (const auto& [id, field] : TextFields()) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id))) *field = FromControl(edit->GetValue());
  }
  return true;
}

void CProxyDebugDlg::UpdateData(bool saveAndValidate) {
  if (saveAndValidate) {
    TransferDataFromWindow();
  } else {
    TransferDataToWindow();
  }
}

bool CProxyDebugDlg::IsChecked(int id) const {
  const auto* radio = dynamic_cast<wxRadioButton*>(FindWindow(id));
  return radio != nullptr && radio->GetValue();
}

void CProxyDebugDlg::SelectRadio(int id) {
  if (auto* radio = dynamic_cast<wxRadioButton*>(FindWindow(id))) radio->SetValue(true);
}

void CProxyDebugDlg::EnableControl(int id, bool enable) {
  if (wxWindow* control = FindWindow(id)) control->Enable(enable);
}

bool CProxyDebugDlg::IsControlEnabled(int id) const {
  const wxWindow* control = FindWindow(id);
  return control != nullptr && control->IsThisEnabled();
}

void CProxyDebugDlg::SetControlText(int id, const std::string& text) {
  wxWindow* control = FindWindow(id);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
    edit->ChangeValue(ToDisplay(text));
  } else if (control != nullptr) {
    control->SetLabel(ToDisplay(text));
  }
}

bool CProxyDebugDlg::IsWindowVisible() const { return GetHandle() != nullptr && IsShown(); }

void CProxyDebugDlg::ShowOutput(const std::string& text) {
  if (m_outputPane == nullptr) return;
  // The output mostly grows by whole lines: add only what is new. Setting
  // the whole text for every line costs time in its square (3000 lines took
  // 45 s). Anything else (cleared, replaced) sets the whole text.
  if (!m_shownOutput.empty() && text.size() >= m_shownOutput.size() &&
      text.compare(0, m_shownOutput.size(), m_shownOutput) == 0) {
    if (text.size() > m_shownOutput.size()) {
      const std::string added = text.substr(m_shownOutput.size());
      m_outputPane->AppendText(ToDisplay(added));
      m_shownOutput += added;
    }
  } else {
    m_outputPane->ChangeValue(ToDisplay(text));
    m_shownOutput = text;
  }
  m_outputPane->ShowPosition(m_outputPane->GetLastPosition());
}

void CProxyDebugDlg::ShowMessage(const std::string& text, const std::string& caption) {
  wxMessageBox(ToDisplay(text), ToDisplay(caption), wxOK | wxICON_EXCLAMATION, this);
}

void CProxyDebugDlg::PumpMessages() {
  // Dispatch rather than wxYield: a handler that runs inside this pump may
  // start a test of its own, and wxYield refuses to nest.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop == nullptr || !loop->IsRunning()) return;
  for (int i = 0; i < kMaxEventsPerPump && loop->Pending(); ++i) loop->Dispatch();
  // Events posted within the program (wxQueueEvent, CallAfter) wait in
  // wx's own queue.
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
}

// --- Event handlers ---------------------------------------------------------------

void CProxyDebugDlg::OnShowWindow(wxShowEvent& event) {
  if (!m_destroying) ProxyDebugTool::OnShowWindow();
  event.Skip();
}

void CProxyDebugDlg::OnInitDialog(wxInitDialogEvent& /*event*/) {
  // Once, when the window is first shown; later shows keep what the
  // controls hold.
  if (m_initialized || m_destroying) return;
  m_initialized = true;
  ProxyDebugTool::OnInitDialog();
  if (wxWindow* testUrl = FindWindow(dlg::kTestUrl)) testUrl->SetFocus();
}

void CProxyDebugDlg::OnClearOutput(wxCommandEvent&) { ProxyDebugTool::OnClearOutput(); }
void CProxyDebugDlg::OnDetectFromBrowser(wxCommandEvent&) { ProxyDebugTool::OnDetectFromBrowser(); }
void CProxyDebugDlg::OnTestNow(wxCommandEvent&) { ProxyDebugTool::OnTestNow(); }
void CProxyDebugDlg::OnExampleWeb(wxCommandEvent&) { ProxyDebugTool::OnExampleWeb(); }
void CProxyDebugDlg::OnExampleConferenceServer(wxCommandEvent&) { ProxyDebugTool::OnExampleConferenceServer(); }
void CProxyDebugDlg::OnBrowserDefault(wxCommandEvent&) { ProxyDebugTool::OnBrowserDefault(); }
void CProxyDebugDlg::OnBrowserIE(wxCommandEvent&) { ProxyDebugTool::OnBrowserIE(); }
void CProxyDebugDlg::OnBrowserNetscape(wxCommandEvent&) { ProxyDebugTool::OnBrowserNetscape(); }
void CProxyDebugDlg::OnBrowserMozilla(wxCommandEvent&) { ProxyDebugTool::OnBrowserMozilla(); }
void CProxyDebugDlg::OnProxyModeChanged(wxCommandEvent&) { ProxyDebugTool::OnProxyModeChanged(); }
void CProxyDebugDlg::OnAutoConfigSelected(wxCommandEvent&) { ProxyDebugTool::OnAutoConfigSelected(); }
