// waypost-debug: the Proxy Debug Tool as a program of its own, for support
// engineers. It opens the dialog with the libcurl download callback (the one
// the command-line host uses) and ends when the dialog is closed.
//
//   waypost-debug [--verbose] [TEST-URL]
#include <wx/app.h>
#include <wx/cmdline.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "command_line.h"
#include "curl_download.h"
#include "waypost/debugtool/proxy_debug_dlg.h"

namespace {

bool HasPrelude(const std::string& root) { return access((root + "/etc/proxy-prelude.js").c_str(), R_OK) == 0; }

// Scripts need the prelude under $QUORIN_INSTALL: when it is unset, point it
// at the install prefix's data folder, else at the source tree of this build.
void SetQuorinInstallIfUnset() {
  if (std::getenv("QUORIN_INSTALL") != nullptr) return;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<size_t>(n));
    dir.erase(dir.rfind('/'));
    const std::string installed = dir + "/../" WAYPOST_INSTALL_DATA_SUBDIR;
    if (HasPrelude(installed)) {
      setenv("QUORIN_INSTALL", installed.c_str(), 1);
      return;
    }
  }
  if (HasPrelude(WAYPOST_BUILD_PRELUDE_ROOT)) setenv("QUORIN_INSTALL", WAYPOST_BUILD_PRELUDE_ROOT, 1);
}

class DebugToolApp : public wxApp {
 public:
  // From the one table the manual page is written from; wxApp's own
  // OnInitCmdLine is not called, since the table declares its options too.
  void OnInitCmdLine(wxCmdLineParser& parser) override {
    using waypost::tool::DebugToolArgument;
    for (const DebugToolArgument& a : waypost::tool::kDebugToolArguments) {
      switch (a.kind) {
        case DebugToolArgument::Kind::kHelp:
          parser.AddSwitch(a.shortName, a.longName, a.description, wxCMD_LINE_OPTION_HELP);
          break;
        case DebugToolArgument::Kind::kSwitch:
          parser.AddSwitch(a.shortName, a.longName, a.description);
          break;
        case DebugToolArgument::Kind::kParam:
          parser.AddParam(a.longName, wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
          break;
      }
    }
  }
  bool OnCmdLineParsed(wxCmdLineParser& parser) override {
    if (parser.GetParamCount() > 0) m_testUrl = parser.GetParam(0).utf8_str();
    return wxApp::OnCmdLineParsed(parser);
  }

  bool OnInit() override {
    if (!wxApp::OnInit()) return false;
    // The dialog keeps a typed proxy password in its field for as long as it
    // is open: no core dump or tracer of this program may read it.
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    SetQuorinInstallIfUnset();
    m_dialog = new CProxyDebugDlg(nullptr, waypost::tool::CurlDownload, nullptr);
    if (!m_testUrl.empty()) m_dialog->m_testUrl = m_testUrl;
    // "Close" only hides the dialog; for this program that is the end.
    m_dialog->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
      event.Skip();
      if (!event.IsShown()) CallAfter([this] { ExitMainLoop(); });
    });
    return m_dialog->Create() != 0;
  }

  int OnExit() override {
    delete m_dialog;
    m_dialog = nullptr;
    return wxApp::OnExit();
  }

 private:
  CProxyDebugDlg* m_dialog{nullptr};
  std::string m_testUrl;
};

}  // namespace

// The macro also defines wxGetApp(), unused here; with the app class in an
// unnamed namespace Clang warns about it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
wxIMPLEMENT_APP(DebugToolApp);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
