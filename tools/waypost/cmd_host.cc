// waypost host URL: the library's own split of a URL.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "waypost/waypost.h"

namespace waypost::tool {
namespace {

struct HostOptions {
  std::string url;
  bool json{false};
};

int RunHost(const HostOptions& options) {
  const std::string& url = options.url;
  char host[1024];
  char path[1024];
  int port = 0;
  const bool split = CWaypost::ExtractHostname(url.c_str(), host, 1023, &port, path, 1023);
  if (options.json) {
    nlohmann::ordered_json out = {{"url", url}, {"result", split ? 1 : 0}};
    out["meaning"] = split ? "split" : "the URL has no ':'";
    out["host"] = split ? nlohmann::ordered_json(host) : nlohmann::ordered_json();
    out["port"] = split ? nlohmann::ordered_json(port) : nlohmann::ordered_json();
    out["path"] = split ? nlohmann::ordered_json(path) : nlohmann::ordered_json();
    PrintJsonLine(out);
    return split ? kExitOk : kExitError;
  }
  if (!split) {
    std::fprintf(stderr, "waypost host: '%s' has no ':'\n", Shown(url).c_str());
    return kExitError;
  }
  std::printf("host=%s port=%d path=%s\n", Shown(host).c_str(), port, Shown(path).c_str());
  return kExitOk;
}

}  // namespace

Subcommand AddHost(CLI::App& parent, GlobalOptions& global) {
  auto options = std::make_shared<HostOptions>();
  CLI::App* app = parent.add_subcommand("host", "How the library splits URL into host, port and path");
  AddJsonFlag(*app, options->json);
  AddVerboseFlag(*app, global);
  app->add_option("URL", options->url, "The URL to split")->required()->type_name("");
  app->footer("Prints one line \"host=H port=P path=Q\"; exits 4 when URL has no ':'.");
  return {app, [options] { return RunHost(*options); }};
}

}  // namespace waypost::tool
