// waypost test: the Proxy Debug Tool's connection test ("Test Now") from the
// shell. It runs the tool's own handler without a window and prints the
// pane's lines as they are written.
//
//   waypost test http://intranet/                          direct
//   waypost test --proxy proxy:3128 --user me URL          typed proxy, password on stdin
//   waypost test --pac http://wpad/proxy.pac URL           the proxy a script names
//   waypost test --proxy proxy:3128 --user 'CORP\me' --auth ntlm URL
//
// Through a proxy the first request carries no credentials; a 407 is
// answered with the scheme chosen among those the proxy offers.
//
// Exit 0 when the answer's status is 200, 4 for any other outcome (no
// answer, authentication required, another status, a refused setting).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "curl_download.h"
#include "waypost/debugtool/proxy_debug_tool.h"

namespace waypost::tool {
namespace {

// The tool without a window: lines go to standard output as they come.
class ConsoleTool : public ProxyDebugTool {
 public:
  // `quiet`: keep the pane's lines for --json instead of printing them.
  explicit ConsoleTool(bool quiet) : ProxyDebugTool(CurlDownload, nullptr), m_quiet(quiet) {}

  // The pane's lines, for --json.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const std::string text = EscapeControlCharacters(m_output, LineEnds::kKeep);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  void ShowMessage(const std::string& text, const std::string& /*caption*/) override {
    std::fprintf(stderr, "waypost test: %s\n", Shown(text).c_str());
  }

 protected:
  void OnOutputAppended() override {
    if (m_quiet) return;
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

  bool m_quiet{false};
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
  std::string auth{"any"};
  bool json{false};
};

int RunTest(const TestOptions& options) {
  const std::string& proxy = options.proxy;
  const std::string& pac = options.pac;
  const std::string& user = options.user;
  const bool hasUser = options.hasUser;
  const std::string& url = options.url;
  if (hasUser && user.empty()) return UsageError("test", "--user needs a name");

  ConsoleTool tool(options.json);
  tool.m_testUrl = url;
  tool.m_authScheme = options.auth;
  std::string source = "direct";
  if (!proxy.empty()) {
    const size_t colon = proxy.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == proxy.size()) {
      return UsageError("test", "--proxy takes HOST:PORT");
    }
    tool.m_proxyServer = proxy.substr(0, colon);
    tool.m_proxyPort = proxy.substr(colon + 1);
    tool.SelectRadio(dlg::kModeUseProxy);
    source = "proxy " + proxy;
  } else if (!pac.empty()) {
    if (!IsUrl(pac)) {
      const std::string problem = InputFileProblem(pac, false);
      if (!problem.empty()) return InputError("test", pac, problem);
    }
    tool.m_scriptUrl = ScriptUrl(pac);
    tool.SelectRadio(dlg::kModeAutoConfig);
    source = "script " + tool.m_scriptUrl;
  } else {
    tool.SelectRadio(dlg::kModeDirect);
  }
  if (hasUser) {
    tool.m_userName = user;
    tool.m_password = ReadPassword("Password for " + user + ": ");
  }

  tool.OnTestNow();
  std::fill(tool.m_password.begin(), tool.m_password.end(), '\0');
  if (options.json) {
    // The pane's text never holds the password; the test's outcome is the
    // answer's status (0 or below when no answer came).
    nlohmann::ordered_json out = {{"url", url}, {"result", tool.m_testStatus}};
    out["meaning"] = tool.m_testStatus == 200 ? std::string("HTTP OK response")
                     : tool.m_testStatus <= 0 ? std::string("no HTTP answer")
                                              : "HTTP status " + std::to_string(tool.m_testStatus);
    out["source"] = source;
    out["output"] = tool.Lines();
    PrintJsonLine(out);
  }
  return tool.m_testStatus == 200 ? kExitOk : kExitError;
}

}  // namespace

Subcommand AddTest(CLI::App& parent, GlobalOptions& global) {
  auto options = std::make_shared<TestOptions>();
  CLI::App* app = parent.add_subcommand("test", "A connection test as the Proxy Debug Tool runs it (\"Test Now\")");
  CLI::Option* proxy = app->add_option("--proxy", options->proxy, "Connect through this proxy")->type_name("HOST:PORT");
  CLI::Option* pac =
      app->add_option("--pac", options->pac, "Connect through the proxy this script names")->type_name("FILE|URL");
  proxy->excludes(pac);
  CLI::Option* user = app->add_option("--user", options->user,
                                      "Authenticate to the proxy as NAME; the password is read from standard input")
                          ->type_name("NAME");
  app->add_option("--auth", options->auth,
                  "Proxy authentication after a 407: any (Negotiate, then NTLM, then Basic, as browsers choose), "
                  "or force basic, ntlm or negotiate")
      ->check(CLI::IsMember({"any", "basic", "ntlm", "negotiate"}))
      ->type_name("SCHEME");
  AddJsonFlag(*app, options->json);
  AddVerboseFlag(*app, global);
  app->add_option("URL", options->url, "The URL to fetch")->required()->type_name("");
  app->footer("Prints the tool's output pane; exits 0 when the answer's status is 200, else 4.");
  return {app, [options, user] {
            options->hasUser = user->count() > 0;
            return RunTest(*options);
          }};
}

}  // namespace waypost::tool
