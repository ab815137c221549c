// waypost sources: which configuration sources this machine has, which one
// decides and why, for the support engineer who asks "why this proxy?".
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "curl_download.h"
#include "waypost/waypost.h"

namespace waypost::tool {
namespace {

// Registers a subcommand that reports what the detector finds on this machine and runs it on
// demand. The callback passes the parsed flags to RunSources, which makes one detector and asks it
// either for a structured listing or for a text report. The listing becomes a single JSON object,
// while the text is cut into lines so that each can go through Shown before it is printed.
struct SourcesOptions {
  bool json{false};
};

// The views point into `report`, so it must outlive them and stay unchanged. A final newline adds
// no empty line, but inner ones are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> ReportLines(const std::string& report) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  while (begin < report.size()) {
    size_t end = report.find('\n', begin);
    if (end == std::string::npos) end = report.size();
    lines.emplace_back(report.data() + begin, end - begin);
    begin = end + 1;
  }
  return lines;
}

nlohmann::ordered_json ReportAsJson(const SourcesReport& report) {
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const SourceListing& listing : report.sources)
    sources.push_back({{"name", listing.name}, {"says", listing.says}});
  // Shares the url, result and meaning keys with the objects of "waypost pac"; url is null because
  // no URL is evaluated.
  return {{"url", nullptr}, {"result", 1}, {"meaning", "listed"}, {"sources", sources}, {"decides", report.decides}};
}

int RunSources(const SourcesOptions& options, const GlobalOptions& global) {
  CWaypost detector(CurlDownload, nullptr);
  DiagnosticCapture capture;
  if (global.verbose) detector.AttachDebugDialog(options.json ? &capture : nullptr);
  if (options.json) {
    nlohmann::ordered_json out = ReportAsJson(detector.ListSources());
    if (global.verbose) out["diagnostics"] = capture.Lines();
    PrintJsonLine(out);
    return kExitOk;
  }
  std::string report;
  detector.DescribeSources(report);
  // File names, handlers and values come from the user's files.
  for (const std::string_view line : ReportLines(report)) std::printf("%s\n", Shown(line).c_str());
  return kExitOk;
}

}  // namespace

Subcommand AddSources(CLI::App& parent, GlobalOptions& global) {
  // CLI11 writes into these fields after this function has returned, so the callback's copy of the
  // pointer keeps them alive.
  auto options = std::make_shared<SourcesOptions>();
  CLI::App* app = parent.add_subcommand("sources", "Which configuration sources exist here, and which decides");
  AddJsonFlag(*app, options->json);
  AddVerboseFlag(*app, global);
  app->footer(
      "One line per source: present or absent, and the file, key or variable that says so; "
      "the last line names the source that decides.");
  return {app, [options, &global] { return RunSources(*options, global); }};
}

}  // namespace waypost::tool
