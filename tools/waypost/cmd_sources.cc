// waypost sources: which configuration sources this machine has, which one
// decides and why, for the support engineer who asks "why this proxy?".
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "commands.h"
#include "curl_download.h"
#include "waypost/waypost.h"

namespace waypost::tool {
namespace {

int RunSources() {
  CWaypost detector(CurlDownload, nullptr);
  std::string report;
  detector.DescribeSources(report);
  std::fputs(report.c_str(), stdout);
  return kExitOk;
}

}  // namespace

Subcommand AddSources(CLI::App& parent, GlobalOptions& global) {
  CLI::App* app = parent.add_subcommand("sources", "Which configuration sources exist here, and which decides");
  AddVerboseFlag(*app, global);
  app->footer("One line per source: present or absent, and the file, key or variable that says so.");
  return {app, [] { return RunSources(); }};
}

}  // namespace waypost::tool
