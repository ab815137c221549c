// main() for GoogleTest suites that drive real wxWidgets windows: the tests
// run from inside a running main loop (timers fire, yields work), wx asserts
// and unexpected modal dialogs fail the running test instead of waiting for
// a click that never comes.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <gtest/gtest.h>

namespace {

// Registered first, so it is asked last: wxTEST_DIALOG's own hook answers
// the dialogs a test expects.
class RefuseUnexpectedModals : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_str() << "\"";
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "wx assert in " << func.utf8_str() << ": " << cond.utf8_str() << " "
                                        << msg.utf8_str();
}

class TestApp : public wxApp {
 public:
  // The base OnInit would parse gtest's arguments as its own.
  bool OnInit() override {
    SetExitOnFrameDelete(false);
    return true;
  }
  int OnRun() override {
    CallAfter([this] {
      m_result = RUN_ALL_TESTS();
      ExitMainLoop();
    });
    return wxApp::OnRun();
  }
  int m_result{1};
};

}  // namespace

// The macro also defines wxGetApp(), unused here; with the app class in an
// unnamed namespace Clang warns about it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
wxIMPLEMENT_APP_NO_MAIN(TestApp);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!wxEntryStart(argc, argv)) {
    fprintf(stderr, "wx start-up failed (is DISPLAY set?)\n");
    return 1;
  }
  wxSetAssertHandler(FailOnAssert);
  RefuseUnexpectedModals guard;
  guard.Register();
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return 1;
  }
  wxTheApp->OnRun();
  const int result = static_cast<TestApp*>(wxTheApp)->m_result;
  guard.Unregister();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
