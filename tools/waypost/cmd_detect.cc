// waypost detect: GetProxy, as a host application calls it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// The choices of --browser, in SetBrowser's numbering.
const std::vector<std::string> kBrowsers = {"default", "ie", "netscape", "mozilla"};

struct DetectOptions {
  std::vector<std::string> registry;
  std::string browser{"default"};
  std::string url;
};

int RunDetect(const DetectOptions& options, const GlobalOptions& global) {
  std::string registry;
  for (const std::string& file : options.registry) registry += (registry.empty() ? "" : ":") + file;
  if (!registry.empty()) setenv("WAYPOST_REGISTRY", registry.c_str(), 1);
  const int browser =
      static_cast<int>(std::find(kBrowsers.begin(), kBrowsers.end(), options.browser) - kBrowsers.begin());

  CWaypost detector(CurlDownload, nullptr);
  SilentDialog silent;
  if (global.verbose) {
    detector.AttachDebugDialog(nullptr);
  } else if (browser != 0) {
    detector.AttachDebugDialog(&silent);
  }
  detector.SetBrowser(browser);

  char host[1024];
  int port = 0;
  const int result = detector.GetProxy(options.url.c_str(), host, 1023, &port);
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

}  // namespace

Subcommand AddDetect(CLI::App& parent, GlobalOptions& global) {
  auto options = std::make_shared<DetectOptions>();
  CLI::App* app = parent.add_subcommand("detect", "The proxy the default browser uses for URL (GetProxy)");
  app->add_option("--registry", options->registry,
                  "A Windows registry export (.reg) or Wine hive to read instead of the Wine prefix; "
                  "may be given more than once")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app->add_option("--browser", options->browser, "Answer as this browser instead of the default one")
      ->type_name("NAME")
      ->check(CLI::IsMember(kBrowsers));
  AddVerboseFlag(*app, global);
  app->add_option("URL", options->url, "The URL to find the proxy for")->required()->type_name("");
  app->footer(
      "Prints \"PROXY host:port\" or \"DIRECT\" and exits 0, \"UNDETERMINED\" and exits 3, or the error on "
      "standard error and exits 4.");
  return {app, [options, &global] { return RunDetect(*options, global); }};
}

}  // namespace waypost::tool
