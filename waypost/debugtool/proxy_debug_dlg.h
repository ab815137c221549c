// CProxyDebugDlg: the Proxy Debug Tool window, on wxWidgets. A host makes
// one with its download callbacks and shows it with Create:
//
//   auto* dlg = new CProxyDebugDlg(mainWindow, MyDownload, nullptr);
//   dlg->Create();   // modeless, visible at once
//   ...
//   delete dlg;      // the host owns it; "Close" only hides it
//
// The window is top-level (no toolkit parent), so only the host deletes it.
// All logic lives in waypost::ProxyDebugTool; this class binds it to the
// controls.
#ifndef WAYPOST_DEBUGTOOL_PROXY_DEBUG_DLG_H_
#define WAYPOST_DEBUGTOOL_PROXY_DEBUG_DLG_H_

#include <wx/dialog.h>

#include <string>
#include <utility>
#include <vector>

#include "waypost/debugtool/proxy_debug_tool.h"
#include "waypost/export.h"

class wxCommandEvent;
class wxInitDialogEvent;
class wxShowEvent;
class wxTextCtrl;

class WAYPOST_EXPORT CProxyDebugDlg : public wxDialog, public waypost::ProxyDebugTool {
 public:
  // Either callback may be null; without both, "Detect from Browser" and the
  // browser choice do nothing. Creates no window.
  CProxyDebugDlg(wxWindow* parent, DownloadFn downloadCallback, DownloadTextFn downloadTextCallback);
  // Frees the detector and the window.
  ~CProxyDebugDlg() override;

  // Creates and shows the window on the first successful call and makes the
  // dialog's detector; nonzero once the window exists. Later calls return at
  // once: they do not show a hidden window again.
  int Create();

  // Data exchange: the six edits and their fields.
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  // The controls behind waypost::ProxyDebugTool's hooks.
  void UpdateData(bool saveAndValidate) override;
  bool IsChecked(int id) const override;
  void SelectRadio(int id) override;
  void EnableControl(int id, bool enable) override;
  bool IsControlEnabled(int id) const override;
  void SetControlText(int id, const std::string& text) override;
  bool IsWindowVisible() const override;
  void ShowOutput(const std::string& text) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void PumpMessages() override;
  int CreateDialogWindow() override;

 private:
  void BuildControls();
  // The edits and the fields data exchange binds them to, in its order.
  std::vector<std::pair<int, std::string*>> TextFields();

  // The event table's handlers.
  void OnShowWindow(wxShowEvent& event);
  void OnInitDialog(wxInitDialogEvent& event);
  void OnClearOutput(wxCommandEvent& event);
  void OnDetectFromBrowser(wxCommandEvent& event);
  void OnTestNow(wxCommandEvent& event);
  void OnExampleWeb(wxCommandEvent& event);
  void OnExampleConferenceServer(wxCommandEvent& event);
  void OnBrowserDefault(wxCommandEvent& event);
  void OnBrowserIE(wxCommandEvent& event);
  void OnBrowserNetscape(wxCommandEvent& event);
  void OnBrowserMozilla(wxCommandEvent& event);
  void OnProxyModeChanged(wxCommandEvent& event);
  void OnAutoConfigSelected(wxCommandEvent& event);

  wxWindow* m_parentWindow{nullptr};  // the host's window; not the toolkit parent
  wxTextCtrl* m_outputPane{nullptr};
  std::string m_shownOutput;  // what the pane shows, as bytes of m_output
  bool m_initialized{false};
  bool m_destroying{false};

  wxDECLARE_EVENT_TABLE();
};

#endif  // WAYPOST_DEBUGTOOL_PROXY_DEBUG_DLG_H_
