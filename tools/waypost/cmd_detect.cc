// waypost detect: GetProxy, as a host application calls it.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// A --registry value is a file, or ROOT=file to mount a hive file under a
// root, as in WAYPOST_REGISTRY.
std::string RegistryPath(const std::string& value) {
  const size_t equals = value.find('=');
  if (equals == std::string::npos) return value;
  std::string root = value.substr(0, equals);
  for (char& c : root) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* name : {"HKEY_CLASSES_ROOT", "HKCR", "HKEY_CURRENT_USER", "HKCU", "HKEY_LOCAL_MACHINE", "HKLM"}) {
    if (root == name) return value.substr(equals + 1);
  }
  return value;
}

// Why a registry file the user named would give no settings, or "": it must
// be readable and begin (after a byte-order mark and blank lines) with one
// of the headers regedit and Wine write. Without this check a wrong file
// reads as an empty registry and the answer looks real.
std::string RegistryFileProblem(const std::string& path) {
  if (path.find(':') != std::string::npos) return "a registry file's name cannot contain ':'";
  const std::string problem = InputFileProblem(path, false);
  if (!problem.empty()) return problem;
  std::ifstream in(path, std::ios::binary);
  std::string head(512, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.compare(0, 2, "\xFF\xFE") == 0) {
    // UTF-16LE: the headers are ASCII, one byte in two.
    std::string narrow;
    for (size_t i = 2; i + 1 < head.size(); i += 2) narrow += head[i + 1] == '\0' ? head[i] : '?';
    head = narrow;
  } else if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    head.erase(0, 3);
  }
  const size_t begin = head.find_first_not_of(" \t\f\v\r\n");
  if (begin != std::string::npos) {
    for (const char* header : {"REGEDIT4", "Windows Registry Editor Version 5.00", "WINE REGISTRY Version 2"}) {
      if (head.compare(begin, std::strlen(header), header) == 0) return {};
    }
  }
  return "not a registry file: it does not begin with REGEDIT4, \"Windows Registry Editor Version 5.00\" or "
         "\"WINE REGISTRY Version 2\"";
}

// "host:port", an IPv6 literal in brackets as in a URL: "::1:3128" could be
// read two ways.
std::string HostAndPort(const std::string& host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The choices of --browser, in SetBrowser's numbering: the library's table
// of sources names them, so a choice's place in this list is its number.
std::vector<std::string> BrowserChoices() {
  std::vector<std::string> names;
  for (int choice = 0; const char* name = CWaypost::BrowserChoiceName(choice); ++choice) names.emplace_back(name);
  return names;
}

struct DetectOptions {
  std::vector<std::string> registry;
  std::string browser{"default"};
  std::string profile;
  bool all = false;
  std::string url;
  bool json{false};
  std::string urlsFile;
  bool haveUrl{false};   // URL was given
  bool haveUrls{false};  // --urls was given
  bool inList{false};    // this URL is one line of --urls
};

// A failed URL of a --urls list: an empty line keeps the answers in step
// with the URLs, the reason goes to standard error.
void PrintListFailure(const std::string& url, const std::string& failure) {
  std::printf("\n");
  FlushAnswer();
  std::fprintf(stderr, "%s: %s\n", Shown(url).c_str(), failure.c_str());
}

// The failure's message, why, and what the browser does then:
//   "Error detecting proxy (-99): script error on line 4: Error: no; the script failed; the browser connects directly"
// With -v the diagnostics explain the failure and `explain` is false: the
// line is the message (and the browser's note) only.
std::string FailureLine(const ProxyResult& result, bool explain) {
  const std::string reason = explain ? result.failure_reason : std::string();
  const std::string& note = result.browser_note;
  return result.failure_message + (reason.empty() ? "" : ": " + Shown(reason)) + (note.empty() ? "" : "; " + note);
}

// The source that decided, from the structured result (null when none did).
nlohmann::ordered_json SourceOf(const ProxyResult& result) {
  return result.source.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(result.source);
}

// What the settings said, where a reading decided ("manual", "script",
// "direct", ...); null where the source answered from its own settings.
nlohmann::ordered_json DecisionOf(const ProxyResult& result) {
  return result.decision ? nlohmann::ordered_json(DecisionKindName(result.decision->kind)) : nlohmann::ordered_json();
}

// --all: the whole list, one entry a line in PAC words; with --json one
// object holding the list.
int PrintWholeList(CWaypost& detector, const DetectOptions& options, const GlobalOptions& global,
                   const DiagnosticCapture& capture) {
  const ProxyResult detected = detector.Detect(options.url.c_str(), true);
  const int result = detected.code;
  Vec<ProxyEntry> list;
  for (const ProxyEntry& entry : detected.entries) list.Add(entry);
  // A list is an answer whatever its first entry: a SOCKS or HTTPS proxy
  // is what the browser tries, even where GetProxy cannot hand it out; so is
  // the DIRECT a browser falls back to after a failed script.
  const bool answered = list.count > 0;
  const int exitCode = answered ? kExitOk : result < 0 ? kExitError : kExitUndetermined;
  // A failure says why in its one line, as detect's does.
  std::string failure;
  if (result < 0) failure = FailureLine(detected, !(global.verbose && !options.json));
  if (options.json) {
    nlohmann::ordered_json out = {{"url", options.url}, {"result", result}};
    out["meaning"] = result < 0 ? failure : answered ? std::string("answered") : std::string("undetermined");
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (int i = 0; i < list.count; ++i) entries.push_back(FormatProxyEntry(list.data[i]));
    out["list"] = entries;
    out["source"] = SourceOf(detected);
    out["decision"] = DecisionOf(detected);
    if (global.verbose) out["diagnostics"] = capture.Lines();
    PrintJsonLine(out);
    return exitCode;
  }
  if (result < 0 && !answered) {
    if (options.inList) {
      PrintListFailure(options.url, failure);
    } else {
      std::fprintf(stderr, "%s\n", failure.c_str());
    }
    return kExitError;
  }
  // A failed script the browser answers directly: its failure beside the
  // list.
  if (result < 0) {
    if (options.inList) {
      std::fprintf(stderr, "%s: %s\n", Shown(options.url).c_str(), failure.c_str());
    } else {
      std::fprintf(stderr, "%s\n", failure.c_str());
    }
  }
  if (options.inList) {
    // One line per URL: the entries in PAC's own form.
    std::string line;
    for (int i = 0; i < list.count; ++i) line += (i > 0 ? "; " : "") + FormatProxyEntry(list.data[i]);
    std::printf("%s\n", list.count == 0 ? "UNDETERMINED" : Shown(line).c_str());
    return exitCode;
  }
  for (int i = 0; i < list.count; ++i) std::printf("%s\n", Shown(FormatProxyEntry(list.data[i])).c_str());
  if (list.count == 0) std::puts("UNDETERMINED");
  return exitCode;
}

int DetectOne(CWaypost& detector, const DetectOptions& options, const GlobalOptions& global,
              DiagnosticCapture& capture);

int RunDetect(const DetectOptions& options, const GlobalOptions& global) {
  if (!options.haveUrl && !options.haveUrls) return UsageError("detect", "URL is required");
  std::string registry;
  for (const std::string& file : options.registry) {
    const std::string path = RegistryPath(file);
    const std::string problem = RegistryFileProblem(path);
    if (!problem.empty()) return InputError("detect", path, problem);
    registry += (registry.empty() ? "" : ":") + file;
  }
  if (!registry.empty()) setenv("WAYPOST_REGISTRY", registry.c_str(), 1);
  if (!options.profile.empty()) {
    const std::string problem = InputFolderProblem(options.profile);
    if (!problem.empty()) return InputError("detect", options.profile, problem);
  }
  const std::vector<std::string> browsers = BrowserChoices();
  const int browser = static_cast<int>(std::find(browsers.begin(), browsers.end(), options.browser) - browsers.begin());

  CWaypost detector(CurlDownload, nullptr);
  // Re-checks of a kept script ask "only if changed".
  detector.SetConditionalDownload(CurlConditionalDownload);
  // Without -v the diagnostics are kept, to explain a failure in one line;
  // --json keeps them for its object.
  DiagnosticCapture capture;
  detector.AttachDebugDialog(global.verbose && !options.json ? nullptr : &capture);
  detector.SetBrowser(browser);
  if (!options.profile.empty()) detector.SetFirefoxProfile(options.profile.c_str());

  if (!options.haveUrls) return DetectOne(detector, options, global, capture);

  // One answer line per URL line, written and flushed as soon as the line
  // was read: a host can keep the process and watch it (-v shows re-checks,
  // network changes and failed-proxy reports).
  UrlLines lines;
  std::string problem;
  if (!lines.Open(options.urlsFile, &problem)) return InputError("detect", options.urlsFile, problem);
  DetectOptions each = options;
  each.inList = true;
  int worst = kExitOk;
  bool any = false;
  bool saidTooLong = false;
  for (;;) {
    const UrlLines::Read read = lines.Next(&each.url, &problem);
    if (read == UrlLines::Read::kEnd) break;
    if (read == UrlLines::Read::kError) {
      std::fprintf(stderr, "waypost detect: %s: %s\n", Shown(options.urlsFile).c_str(), problem.c_str());
      worst = kExitError;
      break;
    }
    if (read == UrlLines::Read::kReport) {
      const std::optional<ProxyEntry> proxy = ParseReportedProxy(each.url);
      if (proxy) {
        detector.ReportProxyFailure(*proxy);
      } else {
        std::fprintf(stderr, "waypost detect: %s: line %zu: '!failed %s' names no proxy\n",
                     Shown(options.urlsFile).c_str(), lines.line_number(), Shown(each.url).c_str());
      }
      continue;
    }
    any = true;
    int code = kExitError;
    if (read == UrlLines::Read::kTooLong) {
      if (!options.json) std::printf("\n");
      if (!saidTooLong) {
        std::fprintf(stderr,
                     "waypost detect: %s: line %zu is longer than %zu bytes, the most a browser takes in a "
                     "URL; it is skipped, as is any other such line\n",
                     Shown(options.urlsFile).c_str(), lines.line_number(), UrlLines::kMaxUrlLineBytes);
        saidTooLong = true;
      }
    } else {
      capture.Clear();
      code = DetectOne(detector, each, global, capture);
    }
    // Flushed before waypost waits for the next line (url_lines.h).
    if (!lines.LineWaiting()) FlushAnswer();
    // Any failure makes the run fail; else any undetermined answer.
    if (code == kExitError || (code == kExitUndetermined && worst == kExitOk)) worst = code;
  }
  if (!any && worst == kExitOk) return InputError("detect", options.urlsFile, "no URLs in the list");
  return worst;
}

// One URL: GetProxy (or the whole list with --all), printed.
int DetectOne(CWaypost& detector, const DetectOptions& options, const GlobalOptions& global,
              DiagnosticCapture& capture) {
  if (options.all) return PrintWholeList(detector, options, global, capture);

  const ProxyResult detected = detector.Detect(options.url.c_str());
  const int result = detected.code;
  char host[1024];
  std::snprintf(host, sizeof host, "%s", detected.host.c_str());
  int port = detected.port;
  // Where the browser connects directly after a failed script, so does
  // detect, and says why on standard error; the code stays GetProxy's.
  Vec<ProxyEntry> fallback;
  const std::string note = result < 0 ? detector.BrowserFallback(fallback) : std::string();
  const ProxyEntry* fallbackEntry = nullptr;
  for (int i = 0; i < fallback.count && fallbackEntry == nullptr; ++i) {
    if (fallback.data[i].kind == ProxyKind::kDirect || fallback.data[i].kind == ProxyKind::kHttp) {
      fallbackEntry = &fallback.data[i];
    }
  }
  if (fallbackEntry != nullptr) {
    std::snprintf(host, sizeof host, "%s", fallbackEntry->host.c_str());
    port = fallbackEntry->port;
  }
  if (options.json) {
    nlohmann::ordered_json out = {{"url", options.url}, {"result", result}};
    if (result > 0) {
      out["meaning"] = "answered";
      out["answer"] = host[0] == '\0' ? std::string("DIRECT") : "PROXY " + HostAndPort(host, port);
      out["proxy"] = host[0] == '\0' ? nlohmann::ordered_json()
                                     : nlohmann::ordered_json{{"host", host}, {"port", port}};
    } else if (result == 0) {
      out["meaning"] = "undetermined";
      out["answer"] = nullptr;
      out["proxy"] = nullptr;
    } else {
      out["meaning"] = FailureLine(detected, !(global.verbose && !options.json));
      const bool direct = fallbackEntry != nullptr && host[0] == '\0';
      out["answer"] = fallbackEntry == nullptr ? nlohmann::ordered_json()
                      : direct                 ? nlohmann::ordered_json("DIRECT")
                                               : nlohmann::ordered_json("PROXY " + HostAndPort(host, port));
      out["proxy"] = fallbackEntry == nullptr || direct ? nlohmann::ordered_json()
                                                        : nlohmann::ordered_json{{"host", host}, {"port", port}};
    }
    out["source"] = SourceOf(detected);
    out["decision"] = DecisionOf(detected);
    if (global.verbose) out["diagnostics"] = capture.Lines();
    PrintJsonLine(out);
    return result > 0 || fallbackEntry != nullptr ? kExitOk : result == 0 ? kExitUndetermined : kExitError;
  }
  if (result < 0) {
    const std::string failure = FailureLine(detected, !(global.verbose && !options.json));
    if (fallbackEntry == nullptr) {
      if (options.inList) {
        PrintListFailure(options.url, failure);
      } else {
        std::fprintf(stderr, "%s\n", failure.c_str());
      }
      return kExitError;
    }
    if (options.inList) {
      std::fprintf(stderr, "%s: %s\n", Shown(options.url).c_str(), failure.c_str());
    } else {
      std::fprintf(stderr, "%s\n", failure.c_str());
    }
  }
  if (result == 0) {
    std::puts("UNDETERMINED");
    return kExitUndetermined;
  }
  if (host[0] == '\0') {
    std::puts("DIRECT");
  } else {
    std::printf("PROXY %s\n", Shown(HostAndPort(host, port)).c_str());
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
      ->check(CLI::IsMember(BrowserChoices()));
  app->add_option("--profile", options->profile,
                  "The Firefox profile folder to read instead of the default profile of profiles.ini")
      ->type_name("PATH");
  AddJsonFlag(*app, options->json);
  app->add_flag("--all", options->all,
                "Print the whole list to try, one entry a line: PROXY h:p, HTTPS h:p, SOCKS4 h:p, SOCKS5 h:p, DIRECT");
  AddVerboseFlag(*app, global);
  CLI::Option* url = app->add_option("URL", options->url, "The URL to find the proxy for")->type_name("");
  CLI::Option* urls =
      app->add_option("--urls", options->urlsFile,
                      "A file of URLs, one a line, answered one line each as they are read (blank lines and lines "
                      "starting with # are skipped; \"!failed PROXY host:port\" reports a proxy that failed); - "
                      "reads standard input")
          ->type_name("FILE");
  url->excludes(urls);
  app->footer(
      "Prints \"PROXY host:port\" or \"DIRECT\" and exits 0, \"UNDETERMINED\" and exits 3, or the error on "
      "standard error and exits 4; where the browser connects directly after a failed script, prints \"DIRECT\" and "
      "exits 0, with the failure on standard error. With --all, any list exits 0, \"UNDETERMINED\" (no list) exits 3. "
      "Without a Windows registry (--registry, WAYPOST_REGISTRY, a Wine prefix) the default browser is the "
      "desktop's. With --urls, one line per URL (--all: the list on one line, entries separated by \"; \"); a URL "
      "that fails gets an empty line and its error on standard error; the exit status is 4 when any failed, else 3 "
      "when any was undetermined.");
  return {app, [options, &global, url, urls] {
            options->haveUrl = url->count() > 0;
            options->haveUrls = urls->count() > 0;
            return RunDetect(*options, global);
          }};
}

}  // namespace waypost::tool
