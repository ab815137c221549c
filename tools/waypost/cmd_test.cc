// waypost test: the Proxy Debug Tool's connection test ("Test Now") from the
// shell. It runs the tool's own handler without a window and prints the
// pane's lines as they are written.
//
//   waypost test http://intranet/                          direct
//   waypost test --proxy proxy:3128 --user me URL          typed proxy, password on stdin
//   waypost test --pac http://wpad/proxy.pac URL           the proxy a script names
//
// Exit 0 when the answer's status is 200, 4 for any other outcome (no
// answer, authentication required, another status, a refused setting).
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands.h"
#include "curl_download.h"
#include "waypost/debugtool/proxy_debug_tool.h"

namespace waypost::tool {
namespace {

// The tool without a window: lines go to standard output as they come.
class ConsoleTool : public ProxyDebugTool {
 public:
  ConsoleTool() : ProxyDebugTool(CurlDownload, nullptr) {}

  void ShowMessage(const std::string& text, const std::string& /*caption*/) override {
    std::fprintf(stderr, "waypost test: %s\n", Shown(text).c_str());
  }

 protected:
  void OnOutputAppended() override {
    if (m_printed > m_output.size()) m_printed = 0;
    Print(m_output.substr(m_printed));
    m_printed = m_output.size();
    std::fflush(stdout);
  }

 private:
  // Line ends become "\n"; other control characters of a server's answer
  // are shown as \xNN, so an answer cannot drive the terminal.
  static void Print(const std::string& text) {
    const std::string out = EscapeControlCharacters(text, LineEnds::kKeep);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }

  size_t m_printed{0};
};

bool IsUrl(const std::string& s) { return s.find("://") != std::string::npos; }

// A script path becomes a file:// URL, as for "waypost pac".
std::string ScriptUrl(const std::string& pac) {
  if (IsUrl(pac)) return pac;
  if (!pac.empty() && pac[0] == '/') return "file://" + pac;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return "file://" + pac;
  return std::string("file://") + cwd + "/" + pac;
}

struct TestOptions {
  std::string proxy;
  std::string pac;
  std::string user;
  bool hasUser{false};
  std::string url;
};

int RunTest(const TestOptions& options) {
  const std::string& proxy = options.proxy;
  const std::string& pac = options.pac;
  const std::string& user = options.user;
  const bool hasUser = options.hasUser;
  const std::string& url = options.url;
  if (hasUser && user.empty()) return UsageError("test", "--user needs a name");

  ConsoleTool tool;
  tool.m_testUrl = url;
  if (!proxy.empty()) {
    const size_t colon = proxy.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == proxy.size()) {
      return UsageError("test", "--proxy takes HOST:PORT");
    }
    tool.m_proxyServer = proxy.substr(0, colon);
    tool.m_proxyPort = proxy.substr(colon + 1);
    tool.SelectRadio(dlg::kModeUseProxy);
  } else if (!pac.empty()) {
    if (!IsUrl(pac)) {
      const std::string problem = InputFileProblem(pac, false);
      if (!problem.empty()) return InputError("test", pac, problem);
    }
    tool.m_scriptUrl = ScriptUrl(pac);
    tool.SelectRadio(dlg::kModeAutoConfig);
  } else {
    tool.SelectRadio(dlg::kModeDirect);
  }
  if (hasUser) {
    tool.m_userName = user;
    tool.m_password = ReadPassword("Password for " + user + ": ");
  }

  tool.OnTestNow();
  std::fill(tool.m_password.begin(), tool.m_password.end(), '\0');
  return tool.m_testStatus == 200 ? kExitOk : kExitError;
}

}  // namespace

Subcommand AddTest(CLI::App& parent, GlobalOptions& global) {
  auto options = std::make_shared<TestOptions>();
  CLI::App* app = parent.add_subcommand("test", "A connection test as the Proxy Debug Tool runs it (\"Test Now\")");
  CLI::Option* proxy = app->add_option("--proxy", options->proxy, "Connect through this proxy")->type_name("HOST:PORT");
  CLI::Option* pac = app->add_option("--pac", options->pac, "Connect through the proxy this script names")
                         ->type_name("FILE|URL");
  proxy->excludes(pac);
  CLI::Option* user = app->add_option("--user", options->user,
                                      "Authenticate to the proxy as NAME; the password is read from standard input")
                          ->type_name("NAME");
  AddVerboseFlag(*app, global);
  app->add_option("URL", options->url, "The URL to fetch")->required()->type_name("");
  app->footer("Prints the tool's output pane; exits 0 when the answer's status is 200, else 4.");
  return {app, [options, user] {
            options->hasUser = user->count() > 0;
            return RunTest(*options);
          }};
}

}  // namespace waypost::tool
