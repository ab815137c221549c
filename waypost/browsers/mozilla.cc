// Mozilla's proxy settings, read from the prefs.js of the user's profile:
//
//   profiles folder  $HOMEDRIVE$HOMEPATH/Application Data/Mozilla/Profiles when
//                    either is set (a Windows profile), else $HOME/.mozilla
//   prefs.js         <folder>/<profile>/<random>.slt/prefs.js
//
// Unlike Navigator, Mozilla applies no_proxies_on to every proxy type, falls
// back from the secure proxy to the plain one, treats unknown types as direct,
// and calls its script once. The line naming the proxy type comes last, after
// the messages of the exclusion test and the script.
#include "waypost/browsers/mozilla.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "waypost/browsers/prefs_file.h"
#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/host_port.h"
#include "waypost/platform/environment.h"
#include "waypost/util/strings.h"

namespace {

Text MozillaProfilesFolder(const waypost::Environment& env) {
  const std::optional<std::string> drive = env.Get("HOMEDRIVE");
  const std::optional<std::string> path = env.Get("HOMEPATH");
  std::string folder;
  if (drive || path) {
    folder = drive.value_or("") + path.value_or("") + "/Application Data/Mozilla/Profiles";
  } else {
    folder = env.Get("HOME").value_or("") + "/.mozilla";
  }
  return Text(folder.c_str());
}

// Reads `name`, or `fallback` when that is absent and a fallback is given.
char* ReadPref(FILE* file, const char* name, const char* fallback) {
  char* value = nullptr;
  GetPrefsValue(file, name, &value);
  if (value == nullptr && fallback != nullptr) GetPrefsValue(file, fallback, &value);
  return value;
}

// A number pref as written, "8080 " included.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

namespace waypost {

ProxyAnswer MozillaSource::Detect(const ProxyRequest& request, SourceServices& services) {
  const char* url = request.url;
  Diagnostics& diagnostics = services.diagnostics;
  const Text folder = MozillaProfilesFolder(services.environment);
  Text status = "DetectMozillaSettings: checking " + folder;
  diagnostics.Line(status.Chars(), 0);

  Text prefsPath;
  if (browsers::GetPrefsFilePath(folder, prefsPath, services.environment, diagnostics) == 0) {
    return ProxyAnswer::Undetermined();
  }
  FILE* file = browsers::OpenPrefsFile(prefsPath.Chars());
  if (file == nullptr) return ProxyAnswer::Undetermined();

  ProxyAnswer answer;
  // The exclusion list is consulted before the type, whatever the type.
  const bool bypassed = browsers::IsBypassedByPrefs(url, file, diagnostics);
  char* type = nullptr;
  if (!bypassed) GetPrefsValue(file, "network.proxy.type", &type);
  if (bypassed) {
    answer = ProxyAnswer::Direct();
  } else if (type == nullptr) {
    status = "Proxy Type: direct connection";
    answer = ProxyAnswer::Direct();
  } else if (type[0] == '1') {
    status = "Proxy Type: manual proxy";
    const bool secure = StartsWithNoCase(url, "https");
    char* proxyHost =
        ReadPref(file, secure ? "network.proxy.ssl" : "network.proxy.http", secure ? "network.proxy.http" : nullptr);
    if (proxyHost != nullptr) {
      // The host is handed out even while the port leaves the answer
      // undetermined.
      answer.host = CutToHostSize(proxyHost, request.host_size);
      char* proxyPort = ReadPref(file, secure ? "network.proxy.ssl_port" : "network.proxy.http_port",
                                 secure ? "network.proxy.http_port" : nullptr);
      // No default port: a proxy without one stays undetermined, and so does
      // one whose port is no TCP port (never wrapped into one).
      if (proxyPort != nullptr) {
        if (const std::optional<int> number = ParsePort(TrimBlanks(proxyPort))) {
          answer = ProxyAnswer::Proxy(ProxyKind::kHttp, answer.host, *number);
        } else {
          diagnostics.Report("Manual proxy port not understood: '%s'", proxyPort);
        }
      }
      delete[] proxyPort;
    }
    delete[] proxyHost;
  } else if (type[0] == '2') {
    status = "Proxy Type: proxy auto configuration (pac, ins)";
    char* configured = nullptr;
    GetPrefsValue(file, "network.proxy.autoconfig_url", &configured);
    // An empty value names no script (normalised it would become "http://").
    const std::string scriptUrl = configured != nullptr ? services.scripts.ScriptLocation(configured) : "";
    delete[] configured;
    if (!scriptUrl.empty()) answer = services.scripts.Decide(request, scriptUrl, ScriptOptions{});
  } else {
    status = "unknow case: attempt direct connection";
    answer = ProxyAnswer::Direct();
  }
  delete[] type;

  diagnostics.Line(status.Chars(), 0);
  std::fclose(file);
  return answer;
}

}  // namespace waypost
