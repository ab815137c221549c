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
#include <string>
#include <vector>

#include "commands.h"
#include "curl_download.h"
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

// The choices of --browser, in SetBrowser's numbering.
const std::vector<std::string> kBrowsers = {"default", "ie", "netscape", "mozilla", "firefox", "chrome", "system"};

struct DetectOptions {
  std::vector<std::string> registry;
  std::string browser{"default"};
  std::string profile;
  bool all = false;
  std::string url;
  bool json{false};
};

// --all: the whole list, one entry a line in PAC words; with --json one
// object holding the list.
int PrintWholeList(CWaypost& detector, const DetectOptions& options, const GlobalOptions& global,
                   const DiagnosticCapture& capture) {
  Vec<ProxyEntry> list;
  const int result = detector.GetProxyList(options.url.c_str(), list);
  // A list is an answer whatever its first entry: a SOCKS or HTTPS proxy
  // is what the browser tries, even where GetProxy cannot hand it out.
  const bool answered = result > 0 || (result == 0 && list.count > 0);
  const int exitCode = result < 0 ? kExitError : answered ? kExitOk : kExitUndetermined;
  Text message;
  // A failure says why in its one line, as detect's does.
  std::string failure;
  if (result < 0) {
    CWaypost::GetProxyErrorCode(result, &message);
    const std::string reason = capture.FailureReason();
    failure = std::string(message.Chars()) + (reason.empty() ? "" : ": " + reason);
  }
  if (options.json) {
    nlohmann::ordered_json out = {{"url", options.url}, {"result", result}};
    out["meaning"] = answered ? std::string("answered") : result == 0 ? std::string("undetermined") : failure;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (int i = 0; i < list.count; ++i) entries.push_back(FormatProxyEntry(list.data[i]));
    out["list"] = entries;
    const std::string source = capture.Browser();
    out["source"] = source.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(source);
    if (global.verbose) out["diagnostics"] = capture.Lines();
    PrintJsonLine(out);
    return exitCode;
  }
  if (result < 0) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return kExitError;
  }
  for (int i = 0; i < list.count; ++i) std::printf("%s\n", Shown(FormatProxyEntry(list.data[i])).c_str());
  if (list.count == 0) std::puts("UNDETERMINED");
  return exitCode;
}

int RunDetect(const DetectOptions& options, const GlobalOptions& global) {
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
  const int browser =
      static_cast<int>(std::find(kBrowsers.begin(), kBrowsers.end(), options.browser) - kBrowsers.begin());

  CWaypost detector(CurlDownload, nullptr);
  // Re-checks of a kept script ask "only if changed".
  detector.SetConditionalDownload(CurlConditionalDownload);
  // Without -v the diagnostics are kept, to explain a failure in one line;
  // --json keeps them for its object.
  DiagnosticCapture capture;
  detector.AttachDebugDialog(global.verbose && !options.json ? nullptr : &capture);
  detector.SetBrowser(browser);
  if (!options.profile.empty()) detector.SetFirefoxProfile(options.profile.c_str());

  if (options.all) return PrintWholeList(detector, options, global, capture);

  char host[1024];
  int port = 0;
  const int result = detector.GetProxy(options.url.c_str(), host, 1023, &port);
  if (options.json) {
    nlohmann::ordered_json out = {{"url", options.url}, {"result", result}};
    if (result > 0) {
      out["meaning"] = "answered";
      out["answer"] = host[0] == '\0' ? std::string("DIRECT") : "PROXY " + HostAndPort(host, port);
      out["proxy"] = host[0] == '\0' ? nlohmann::ordered_json() : nlohmann::ordered_json{{"host", host}, {"port", port}};
    } else if (result == 0) {
      out["meaning"] = "undetermined";
      out["answer"] = nullptr;
      out["proxy"] = nullptr;
    } else {
      Text message;
      CWaypost::GetProxyErrorCode(result, &message);
      const std::string reason = capture.FailureReason();
      out["meaning"] = std::string(message.Chars()) + (reason.empty() ? "" : ": " + reason);
      out["answer"] = nullptr;
      out["proxy"] = nullptr;
    }
    const std::string source = capture.Browser();
    out["source"] = source.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(source);
    if (global.verbose) out["diagnostics"] = capture.Lines();
    PrintJsonLine(out);
    return result > 0 ? kExitOk : result == 0 ? kExitUndetermined : kExitError;
  }
  if (result < 0) {
    Text message;
    CWaypost::GetProxyErrorCode(result, &message);
    const std::string reason = capture.FailureReason();
    std::fprintf(stderr, "%s%s%s\n", message.Chars(), reason.empty() ? "" : ": ", reason.c_str());
    return kExitError;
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
      ->check(CLI::IsMember(kBrowsers));
  app->add_option("--profile", options->profile,
                  "The Firefox profile folder to read instead of the default profile of profiles.ini")
      ->type_name("PATH");
  AddJsonFlag(*app, options->json);
  app->add_flag("--all", options->all,
               "Print the whole list to try, one entry a line: PROXY h:p, HTTPS h:p, SOCKS4 h:p, SOCKS5 h:p, DIRECT");
  AddVerboseFlag(*app, global);
  app->add_option("URL", options->url, "The URL to find the proxy for")->required()->type_name("");
  app->footer(
      "Prints \"PROXY host:port\" or \"DIRECT\" and exits 0, \"UNDETERMINED\" and exits 3, or the error on "
      "standard error and exits 4. With --all, any list exits 0, \"UNDETERMINED\" (no list) exits 3. "
      "Without a Windows registry (--registry, WAYPOST_REGISTRY, a Wine prefix) the default browser is the "
      "desktop's.");
  return {app, [options, &global] { return RunDetect(*options, global); }};
}

}  // namespace waypost::tool
