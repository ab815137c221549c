// waypost detect: GetProxy, as a host application calls it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "curl_download.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/waypost.h"

namespace waypost::tool {
namespace {

// A dialog stand-in that keeps nothing: the browser override is honoured only
// while a dialog is attached, and without -v the diagnostics are not wanted.
class SilentDialog : public ProxyDebugModel {
 protected:
  void OnOutputAppended() override { m_output.clear(); }
};

bool ParseBrowser(const std::string& name, int* choice) {
  static const char* const kNames[] = {"default", "ie", "netscape", "mozilla"};
  for (int i = 0; i < 4; ++i) {
    if (name == kNames[i]) {
      *choice = i;
      return true;
    }
  }
  return false;
}

}  // namespace

int RunDetect(const Invocation& inv) {
  std::string registry;
  int browser = 0;
  std::string url;
  for (size_t i = 0; i < inv.args.size(); ++i) {
    const std::string& arg = inv.args[i];
    if (arg == "--registry" || arg == "--browser") {
      if (i + 1 >= inv.args.size()) return UsageError("detect", arg + " needs a value");
      const std::string& value = inv.args[++i];
      if (arg == "--registry") {
        registry += (registry.empty() ? "" : ":") + value;
      } else if (!ParseBrowser(value, &browser)) {
        return UsageError("detect", "unknown browser '" + value + "'");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("detect", "unknown option '" + arg + "'");
    } else if (url.empty()) {
      url = arg;
    } else {
      return UsageError("detect", "expected exactly one URL");
    }
  }
  if (url.empty()) return UsageError("detect", "expected a URL");
  if (!registry.empty()) setenv("WAYPOST_REGISTRY", registry.c_str(), 1);

  CWaypost detector(CurlDownload, nullptr);
  SilentDialog silent;
  if (inv.verbose) {
    detector.AttachDebugDialog(nullptr);
  } else if (browser != 0) {
    detector.AttachDebugDialog(&silent);
  }
  detector.SetBrowser(browser);

  char host[1024];
  int port = 0;
  const int result = detector.GetProxy(url.c_str(), host, 1023, &port);
  if (result < 0) {
    Text message;
    CWaypost::GetProxyErrorCode(result, &message);
    std::fprintf(stderr, "%s\n", message.Chars());
    return kExitError;
  }
  if (result == 0) {
    std::puts("UNDETERMINED");
    return kExitUndetermined;
  }
  if (host[0] == '\0') {
    std::puts("DIRECT");
  } else {
    std::printf("PROXY %s:%d\n", host, port);
  }
  return kExitOk;
}

}  // namespace waypost::tool
