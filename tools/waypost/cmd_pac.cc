// waypost pac: what a proxy auto-config script answers, through
// GetProxyFromPAC as a host application calls it. All URLs are evaluated by
// one detector, so a downloaded script is fetched and started once.
//
//   waypost pac --pac /etc/proxy.pac --url http://www.example.com/
//   waypost pac --pac http://wpad/wpad.dat --urls urls.txt --first
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "curl_download.h"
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

// The URLs of a --urls file: one a line; blank lines and lines starting with
// '#' are skipped. "-" reads standard input.
bool ReadUrls(const std::string& name, std::vector<std::string>& urls) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (name != "-") {
    file.open(name);
    if (!file) return false;
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    const size_t begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos || line[begin] == '#') continue;
    const size_t end = line.find_last_not_of(" \t\r");
    urls.push_back(line.substr(begin, end - begin + 1));
  }
  return true;
}

std::string EntryText(const ProxyDefStruct& entry) {
  if (entry.host.empty()) return "DIRECT";
  return "PROXY " + entry.host + ":" + std::to_string(entry.port);
}

// One URL's line, or a result code other than 0.
int Evaluate(CWaypost& detector, Mode mode, const char* url, const char* pacUrl, std::string& line) {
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
      for (int i = 0; i < list.count; ++i) line += (i > 0 ? "; " : "") + EntryText(list.data[i]);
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

}  // namespace

int RunPac(const Invocation& inv) {
  std::string pac;
  std::string url;
  std::string urls_file;
  bool have_url = false;
  bool have_urls = false;
  Mode mode = Mode::kRaw;
  int modes = 0;
  for (size_t i = 0; i < inv.args.size(); ++i) {
    const std::string& arg = inv.args[i];
    if (arg == "--pac" || arg == "--url" || arg == "--urls") {
      if (i + 1 >= inv.args.size()) return UsageError("pac", arg + " needs a value");
      const std::string& value = inv.args[++i];
      if (arg == "--pac") {
        if (!pac.empty()) return UsageError("pac", "--pac given twice");
        pac = value;
      } else if (arg == "--url") {
        if (have_url) return UsageError("pac", "--url given twice");
        have_url = true;
        url = value;
      } else {
        if (have_urls) return UsageError("pac", "--urls given twice");
        have_urls = true;
        urls_file = value;
      }
    } else if (arg == "--raw" || arg == "--list" || arg == "--first") {
      ++modes;
      mode = arg == "--raw" ? Mode::kRaw : arg == "--list" ? Mode::kList : Mode::kFirst;
    } else {
      return UsageError("pac", "unexpected argument '" + arg + "'");
    }
  }
  if (pac.empty()) return UsageError("pac", "expected --pac FILE|URL");
  if (have_url == have_urls) return UsageError("pac", "expected one of --url URL and --urls FILE");
  if (modes > 1) return UsageError("pac", "choose one of --raw, --list and --first");

  std::vector<std::string> urls;
  if (have_url) {
    urls.push_back(url);
  } else if (!ReadUrls(urls_file, urls)) {
    std::fprintf(stderr, "waypost pac: cannot read '%s'\n", urls_file.c_str());
    return kExitUsage;
  }

  CWaypost detector(CurlDownload, nullptr);
  if (inv.verbose) detector.AttachDebugDialog(nullptr);

  std::string script = ScriptUrl(pac);
  char* pacUrl = detector.GetProxyPACURL(script.data());
  if (pacUrl == nullptr) {
    // Only an .ins file that cannot be fetched gets here.
    std::fprintf(stderr, "%s\n", ErrorMessage(-2).c_str());
    return kExitError;
  }

  int exit_code = kExitOk;
  bool fetch_failed = false;
  for (const std::string& target : urls) {
    std::string line;
    // A script that could not be fetched fails every URL; fetching it again
    // for each would only multiply the wait.
    const int result = fetch_failed ? -2 : Evaluate(detector, mode, target.c_str(), pacUrl, line);
    if (result == -2) fetch_failed = true;
    if (result == 0) {
      std::printf("%s\n", line.c_str());
    } else {
      // An empty line keeps the answers in step with the URLs.
      if (have_urls) std::printf("\n");
      std::fflush(stdout);
      if (have_urls) {
        std::fprintf(stderr, "%s: %s\n", target.c_str(), ErrorMessage(result).c_str());
      } else {
        std::fprintf(stderr, "%s\n", ErrorMessage(result).c_str());
      }
      exit_code = kExitError;
    }
  }
  delete[] pacUrl;
  return exit_code;
}

}  // namespace waypost::tool
