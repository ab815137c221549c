// waypost host URL: the library's own split of a URL.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "waypost/waypost.h"

namespace waypost::tool {
namespace {

int RunHost(const std::string& url) {
  char host[1024];
  char path[1024];
  int port = 0;
  if (!CWaypost::ExtractHostname(url.c_str(), host, 1023, &port, path, 1023)) {
    std::fprintf(stderr, "waypost host: '%s' has no ':'\n", Shown(url).c_str());
    return kExitError;
  }
  std::printf("host=%s port=%d path=%s\n", Shown(host).c_str(), port, Shown(path).c_str());
  return kExitOk;
}

}  // namespace

Subcommand AddHost(CLI::App& parent, GlobalOptions& global) {
  auto url = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand("host", "How the library splits URL into host, port and path");
  AddVerboseFlag(*app, global);
  app->add_option("URL", *url, "The URL to split")->required()->type_name("");
  app->footer("Prints one line \"host=H port=P path=Q\"; exits 4 when URL has no ':'.");
  return {app, [url] { return RunHost(*url); }};
}

}  // namespace waypost::tool
