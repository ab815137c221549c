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

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
    std::fprintf(stderr, "waypost test: %s\n", text.c_str());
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
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F)) {
        out += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
      }
    }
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

}  // namespace

int RunTest(const Invocation& inv) {
  std::string proxy;
  std::string pac;
  std::string user;
  bool hasUser = false;
  std::string url;
  for (size_t i = 0; i < inv.args.size(); ++i) {
    const std::string& arg = inv.args[i];
    if (arg == "--proxy" || arg == "--pac" || arg == "--user") {
      if (i + 1 >= inv.args.size()) return UsageError("test", arg + " needs a value");
      const std::string& value = inv.args[++i];
      if (arg == "--proxy") {
        proxy = value;
      } else if (arg == "--pac") {
        pac = value;
      } else {
        user = value;
        hasUser = true;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("test", "unknown option '" + arg + "'");
    } else if (url.empty()) {
      url = arg;
    } else {
      return UsageError("test", "expected exactly one URL");
    }
  }
  if (url.empty()) return UsageError("test", "expected a URL");
  if (!proxy.empty() && !pac.empty()) return UsageError("test", "--proxy and --pac exclude each other");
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

}  // namespace waypost::tool
