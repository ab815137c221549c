// waypost pac: what a proxy auto-config script answers, through
// GetProxyFromPAC as a host application calls it. All URLs are evaluated by
// one detector, so a script (downloaded or local) is fetched and started once.
//
//   waypost pac --pac /etc/proxy.pac --url http://www.example.com/
//   waypost pac --pac http://wpad/wpad.dat --urls urls.txt --first
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "curl_download.h"
#include "url_lines.h"
#include "waypost/waypost.h"

namespace waypost::tool {
namespace {

enum class Mode { kRaw, kList, kFirst };

// A plain path names a local script; file:// URLs carry absolute paths.
std::string ScriptUrl(const std::string& pac) {
  if (pac.find("://") != std::string::npos) return pac;
  if (!pac.empty() && pac[0] == '/') return "file://" + pac;
  std::vector<char> cwd(4096);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return "file://" + pac;
  return "file://" + std::string(cwd.data()) + "/" + pac;
}

// A "!failed ENTRY" line of a --urls list: the proxy goes last for five
// minutes (-v shows it); a line that names no proxy is reported and skipped.
void ReportFailedProxy(CWaypost& detector, const std::string& entry, const std::string& file, size_t line) {
  const std::optional<ProxyEntry> proxy = ParseReportedProxy(entry);
  if (!proxy) {
    std::fprintf(stderr,
                 "waypost: %s: line %zu: '!failed %s' names no proxy (PROXY host:port, HTTPS, SOCKS4, SOCKS5)\n",
                 Shown(file).c_str(), line, Shown(entry).c_str());
    return;
  }
  detector.ReportProxyFailure(*proxy);
}

// The local file a plain --pac path names, checked here so that the error
// names it; "" for a URL, which the library fetches and explains itself.
std::string LocalScriptPath(const std::string& pac) {
  return pac.find("://") == std::string::npos ? pac : std::string();
}

std::string EntryText(const ProxyDefStruct& entry) {
  if (entry.host.empty()) return "DIRECT";
  // An IPv6 literal gets its brackets back.
  const bool ipv6 = entry.host.find(':') != std::string::npos;
  return "PROXY " + (ipv6 ? "[" + entry.host + "]" : entry.host) + ":" + std::to_string(entry.port);
}

// An entry as --json shows it: {"type": "DIRECT"} or {"type": "PROXY",
// "host": ..., "port": ...}.
nlohmann::ordered_json EntryJson(const ProxyDefStruct& entry) {
  if (entry.host.empty()) return {{"type", "DIRECT"}};
  return {{"type", "PROXY"}, {"host", entry.host}, {"port", entry.port}};
}

// One URL's line (and for --list and --first its entries), or a result code
// other than 0.
int Evaluate(CWaypost& detector, Mode mode, const char* url, const char* pacUrl, std::string& line,
             nlohmann::ordered_json& entries) {
  switch (mode) {
    case Mode::kRaw: {
      std::vector<char> buffer(4096);
      int size = static_cast<int>(buffer.size());
      int result = detector.GetProxyFromPAC(url, pacUrl, buffer.data(), &size);
      if (result == 1 && size > static_cast<int>(buffer.size())) {
        // Longer than the first guess: ask again with the size it needs.
        buffer.resize(static_cast<size_t>(size));
        result = detector.GetProxyFromPAC(url, pacUrl, buffer.data(), &size);
      }
      if (result == 0) line = buffer.data();
      return result;
    }
    case Mode::kList: {
      Vec<ProxyDefStruct> list;
      const int result = detector.GetProxyFromPAC(url, pacUrl, list);
      if (result != 0) return result;
      for (int i = 0; i < list.count; ++i) {
        line += (i > 0 ? "; " : "") + EntryText(list.data[i]);
        entries.push_back(EntryJson(list.data[i]));
      }
      return 0;
    }
    case Mode::kFirst: {
      char host[1024] = "";
      int port = 0;
      const int result = detector.GetProxyFromPAC(url, host, 1023, &port, pacUrl);
      if (result != 0) return result;
      ProxyDefStruct entry;
      entry.host = host;
      entry.port = port;
      line = EntryText(entry);
      entries.push_back(EntryJson(entry));
      return 0;
    }
  }
  return -99;
}

std::string ErrorMessage(int code) {
  Text message;
  CWaypost::GetProxyErrorCode(code, &message);
  return message.Chars();
}

struct PacOptions {
  std::string pac;
  std::string url;
  std::string urlsFile;
  bool raw{false};
  bool list{false};
  bool first{false};
  bool haveUrl{false};   // --url was given (it may be empty)
  bool haveUrls{false};  // --urls was given
  bool json{false};
};

int RunPac(const PacOptions& options, const GlobalOptions& global) {
  const bool have_urls = options.haveUrls;
  if (options.haveUrl == have_urls) return UsageError("pac", "expected one of --url URL and --urls FILE");
  const Mode mode = options.list ? Mode::kList : options.first ? Mode::kFirst : Mode::kRaw;
  const std::string& pac = options.pac;
  const std::string& url = options.url;
  const std::string& urls_file = options.urlsFile;

  const std::string local = LocalScriptPath(pac);
  if (!local.empty()) {
    const std::string problem = InputFileProblem(local, false);
    if (!problem.empty()) return InputError("pac", local, problem);
  }
  // The first URL is read before anything is fetched: an empty or unreadable
  // list is a usage error.
  UrlLines lines;
  std::string target = url;
  UrlLines::Read first = UrlLines::Read::kUrl;
  if (have_urls) {
    std::string problem;
    if (!lines.Open(urls_file, &problem)) return InputError("pac", urls_file, problem);
    first = lines.Next(&target, &problem);
    if (first == UrlLines::Read::kError) return InputError("pac", urls_file, problem);
    if (first == UrlLines::Read::kEnd) return InputError("pac", urls_file, "no URLs in the list");
  }
  bool saidTooLong = false;
  // A line too long to be a URL fails in step with the others; the reason
  // is given once, with the first such line's number.
  const auto tooLong = [&] {
    if (!options.json) std::printf("\n");
    FlushAnswer();
    if (!saidTooLong) {
      std::fprintf(stderr,
                   "waypost pac: %s: line %zu is longer than %zu bytes, the most a browser takes in a URL; "
                   "it is skipped, as is any other such line\n",
                   Shown(urls_file).c_str(), lines.line_number(), UrlLines::kMaxUrlLineBytes);
      saidTooLong = true;
    }
  };
  // The next URL of the list, after `target`; false at its end.
  int readFailure = 0;
  CWaypost* reporter = nullptr;  // the detector, once made
  const auto next = [&](UrlLines::Read read) {
    std::string problem;
    for (;; read = lines.Next(&target, &problem)) {
      if (read == UrlLines::Read::kUrl) return true;
      if (read == UrlLines::Read::kReport) {
        ReportFailedProxy(*reporter, target, urls_file, lines.line_number());
        continue;
      }
      if (read == UrlLines::Read::kTooLong) {
        tooLong();
        readFailure = kExitError;
        continue;
      }
      if (read == UrlLines::Read::kError) {
        std::fprintf(stderr, "waypost pac: %s: %s\n", Shown(urls_file).c_str(), problem.c_str());
        readFailure = kExitError;
      }
      return false;
    }
  };
  const auto advance = [&] {
    if (!have_urls) return false;
    std::string problem;
    return next(lines.Next(&target, &problem));
  };

  CWaypost detector(CurlDownload, nullptr);
  // Re-checks of a kept script ask "only if changed".
  detector.SetConditionalDownload(CurlConditionalDownload);
  reporter = &detector;
  // Without -v the diagnostics are kept, to explain a failure in one line;
  // --json keeps them for its objects.
  DiagnosticCapture capture;
  detector.AttachDebugDialog(global.verbose && !options.json ? nullptr : &capture);
  // With -v the engine's own lines explain a failure; the closing line stays
  // plain. Otherwise it says why, from the library.
  const bool explain = !(global.verbose && !options.json);
  const auto Reason = [explain](CWaypost& d) { return explain ? Shown(d.LastFailureReason()) : std::string(); };
  // One started script answers every URL of the run; an edit to the file
  // between URLs is still seen.
  detector.KeepLocalScripts(true);
  // One object per URL: the answer (or null), the entries for --list and
  // --first, the result code and its meaning, the script that decided.
  const auto printJson = [&](const std::string& target, int result, const std::string& line,
                             const nlohmann::ordered_json& entries, const std::string& reason, const char* source) {
    nlohmann::ordered_json out = {{"url", target}, {"result", result}};
    out["meaning"] = result == 0 ? std::string("answered")
                                 : ErrorMessage(result) + (reason.empty() ? "" : ": " + reason);
    out["answer"] = result == 0 ? nlohmann::ordered_json(line) : nlohmann::ordered_json();
    if (mode != Mode::kRaw) out["list"] = result == 0 ? entries : nlohmann::ordered_json();
    out["source"] = source;
    if (global.verbose) out["diagnostics"] = capture.Lines();
    PrintJsonLine(out);
  };

  std::string script = ScriptUrl(pac);
  char* pacUrl = detector.GetProxyPACURL(script.data());
  if (pacUrl == nullptr) {
    // Only an .ins file that cannot be fetched gets here.
    const std::string reason = Reason(detector);
    if (options.json) {
      for (bool more = next(first); more; more = advance()) printJson(target, -2, "", nullptr, reason, script.c_str());
      return kExitError;
    }
    std::fprintf(stderr, "%s%s%s\n", ErrorMessage(-2).c_str(), reason.empty() ? "" : ": ", reason.c_str());
    return kExitError;
  }

  int exit_code = kExitOk;
  // The answers are flushed whenever the next line is not read yet, so a
  // long-running reader of a pipe sees each before waypost waits for more
  // (and a file's answers go out a buffer at a time). A script that could not be
  // fetched is not fetched again for every URL: the detector waits 8 s, 32 s,
  // 2 min, then 4 h between tries, and answers -2 at once in between.
  for (bool more = next(first); more; more = advance()) {
    std::string line;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    capture.Clear();
    const int result = Evaluate(detector, mode, target.c_str(), pacUrl, line, entries);
    if (options.json) {
      printJson(target, result, line, entries, Reason(detector), pacUrl);
      if (!have_urls || !lines.LineWaiting()) FlushAnswer();
      if (result != 0) exit_code = kExitError;
      continue;
    }
    if (result == 0) {
      std::printf("%s\n", Shown(line).c_str());
      if (!have_urls || !lines.LineWaiting()) FlushAnswer();
    } else {
      const std::string reason = Reason(detector);
      const std::string message = ErrorMessage(result) + (reason.empty() ? "" : ": " + reason);
      // An empty line keeps the answers in step with the URLs.
      if (have_urls) std::printf("\n");
      FlushAnswer();
      if (have_urls) {
        std::fprintf(stderr, "%s: %s\n", Shown(target).c_str(), message.c_str());
      } else {
        std::fprintf(stderr, "%s\n", message.c_str());
      }
      exit_code = kExitError;
    }
  }
  delete[] pacUrl;
  return exit_code != kExitOk ? exit_code : readFailure;
}

}  // namespace

Subcommand AddPac(CLI::App& parent, GlobalOptions& global) {
  auto options = std::make_shared<PacOptions>();
  CLI::App* app = parent.add_subcommand("pac", "What a proxy auto-config script answers for URLs (GetProxyFromPAC)");
  app->add_option("--pac", options->pac,
                  "The script: a file, a file:// or http(s):// URL, or an .ins file that names it")
      ->type_name("FILE|URL")
      ->required();
  CLI::Option* url = app->add_option("--url", options->url, "The URL to ask about")->type_name("URL");
  CLI::Option* urls = app->add_option("--urls", options->urlsFile,
                                      "A file of URLs, one a line, answered one line each as they are read "
                                      "(blank lines and lines starting with # are skipped; \"!failed PROXY "
                                      "host:port\" reports a proxy that failed); - reads standard input")
                          ->type_name("FILE");
  url->excludes(urls);
  CLI::Option* raw = app->add_flag("--raw", options->raw, "Print the script's answer as it is (the default)");
  CLI::Option* list = app->add_flag("--list", options->list, "Print the entries the library reads from the answer");
  CLI::Option* first = app->add_flag("--first", options->first, "Print only the first entry");
  raw->excludes(list)->excludes(first);
  list->excludes(first);
  AddJsonFlag(*app, options->json);
  AddVerboseFlag(*app, global);
  app->footer(
      "Prints one line per URL; a URL whose answer fails gets an empty line and its error on standard error, "
      "and the exit status is then 4. All URLs share one download of the script, fetched again when the server's "
      "freshness runs out (at least 10 s, at most 12 h); -v shows the re-checks.");
  return {app, [options, &global, url, urls] {
            options->haveUrl = url->count() > 0;
            options->haveUrls = urls->count() > 0;
            return RunPac(*options, global);
          }};
}

}  // namespace waypost::tool
