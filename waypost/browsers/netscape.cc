// Netscape Navigator's proxy settings, read from the user's prefs.js, which
// the registry locates:
//
//   HKCU\Software\Netscape\Netscape Navigator\biff        CurrentUser  user U
//   (else HKLM\Software\Netscape\Netscape Navigator\Users CurrentUser)
//   HKLM\SOFTWARE\Netscape\Netscape Navigator             CurrentVersion  V
//   HKLM\SOFTWARE\Netscape\Netscape Navigator\V\Main      Install Directory D
//   prefs.js = parent of D, "/Users/", U, "/prefs.js"
//
// Navigator on Linux runs under Wine, so its registry names Windows paths:
// "C:\Program Files\Netscape\Communicator\Program" becomes
// "$WINEPREFIX/dosdevices/c:/Program Files/Netscape/Communicator/Users/U/prefs.js".
//
// network.proxy.type, first character only:
//   absent, empty, 0, 3  direct         1  manual (10 counts as 1)
//   2                    script         other  error -1
#include "waypost/browsers/netscape.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "waypost/browsers/prefs_file.h"
#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/host_port.h"
#include "waypost/core/registry_read.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/registry_source.h"
#include "waypost/util/strings.h"

using waypost::RegistryRoot;

namespace {

constexpr unsigned kValueSize = 1024;
// A script that does not answer is asked again, up to this many calls in all.
constexpr int kScriptTries = 3;

// Whether `path` starts with a drive ("C:", "C:\...", "C:/...").
bool IsDrivePath(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path.size() == 2 || path[2] == '\\' || path[2] == '/');
}

// A Windows path as Wine finds it below its prefix; other paths unchanged.
// Without $WINEPREFIX and $HOME the path stays as the registry gave it, and
// the open that follows reports it.
std::string MapIntoWinePrefix(const std::string& path, const waypost::Environment& env) {
  if (!IsDrivePath(path)) return path;
  std::string prefix;
  if (std::optional<std::string> wine = env.Get("WINEPREFIX"); wine && !wine->empty()) {
    prefix = *wine;
  } else if (std::optional<std::string> home = env.Get("HOME"); home && !home->empty()) {
    prefix = waypost::browsers::JoinPath(*home, ".wine");
  } else {
    return path;
  }
  std::string drive = "dosdevices/";
  drive += static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
  drive += ':';
  std::string rest = path.substr(2);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return waypost::browsers::JoinPath(prefix, drive) + rest;
}

void Release(char*& value) {
  delete[] value;
  value = nullptr;
}

}  // namespace

namespace waypost {

NetscapeSource::~NetscapeSource() {
  for (char** value : {&ns_proxy_type, &ns_proxy_host, &ns_proxy_port, &ns_proxy_autoconfig}) Release(*value);
}

int NetscapeSource::GetNetscapeSetting(const char* name, char** value, SourceServices& services) {
  Diagnostics& diagnostics = services.diagnostics;
  if (name == nullptr || value == nullptr) return -1;
  if (ns_prefs_path.empty()) {
    unsigned int type = 0;
    char* user = ReadRegistryValue(services.registry, RegistryRoot::kCurrentUser,
                                   "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser", kValueSize, &type);
    if (user == nullptr) {
      user = ReadRegistryValue(services.registry, RegistryRoot::kLocalMachine,
                               "Software\\Netscape\\Netscape Navigator\\Users", "CurrentUser", kValueSize, &type);
    }
    if (user == nullptr) {
      diagnostics.Line("GetNetscapeSetting: Couldn't detect user.", 0);
      return -1;
    }
    char* version = ReadRegistryValue(services.registry, RegistryRoot::kLocalMachine,
                                      "SOFTWARE\\Netscape\\Netscape Navigator", "CurrentVersion", kValueSize, &type);
    if (version == nullptr) {
      diagnostics.Line("GetNetscapeSetting: Couldn't detect Netscape version.", 0);
      delete[] user;
      return -1;
    }
    const std::string mainKey = std::string("SOFTWARE\\Netscape\\Netscape Navigator\\") + version + "\\Main";
    char* installDir = ReadRegistryValue(services.registry, RegistryRoot::kLocalMachine, mainKey.c_str(),
                                         "Install Directory", kValueSize, &type);
    if (installDir == nullptr) {
      diagnostics.Line("GetNetscapeSetting: Couldn't locate install directory.", 0);
    } else {
      // The profiles live beside the program folder.
      std::string parent(installDir);
      const size_t lastSeparator = parent.find_last_of("\\/");
      if (lastSeparator != std::string::npos) parent.resize(lastSeparator);
      using browsers::JoinPath;
      ns_prefs_path =
          MapIntoWinePrefix(JoinPath(JoinPath(JoinPath(parent, "Users"), user), "prefs.js"), services.environment);
    }
    delete[] installDir;
    delete[] version;
    delete[] user;
  }
  if (ns_prefs_path.empty()) {
    diagnostics.Line("GetNetscapeSetting: Couldn't locate prefs file.", 0);
    return -1;
  }

  FILE* file = browsers::OpenPrefsFile(ns_prefs_path);
  if (file == nullptr) {
    // The path stays: the next call tries the same file again.
    diagnostics.Report("GetNetscapeSetting: Couldn't open prefs file '%s'.", ns_prefs_path.c_str());
    return -1;
  }
  char* found = nullptr;
  GetPrefsValue(file, name, &found);
  std::fclose(file);
  if (found == nullptr) return -1;
  *value = found;
  return 0;
}

ProxyAnswer NetscapeSource::Detect(const ProxyRequest& request, SourceServices& services) {
  const char* url = request.url;
  Diagnostics& diagnostics = services.diagnostics;
  Release(ns_proxy_type);
  Release(ns_proxy_host);
  Release(ns_proxy_port);
  Release(ns_proxy_autoconfig);
  // Navigator fetches its script afresh at every detection.
  services.scripts.ForgetKeptScript();

  GetNetscapeSetting("network.proxy.type", &ns_proxy_type, services);
  const char type = ns_proxy_type != nullptr ? ns_proxy_type[0] : '\0';

  if (type == '\0' || type == '0' || type == '3') {
    diagnostics.Line("Direct connection detected.", 0);
    return ProxyAnswer::Direct();
  }

  if (type == '1') {
    // No fallback from the secure pair to the plain one.
    const bool secure = StartsWithNoCase(url, "https");
    GetNetscapeSetting(secure ? "network.proxy.ssl" : "network.proxy.http", &ns_proxy_host, services);
    GetNetscapeSetting(secure ? "network.proxy.ssl_port" : "network.proxy.http_port", &ns_proxy_port, services);
    char* list = nullptr;
    GetNetscapeSetting("network.proxy.no_proxies_on", &list, services);
    if (list != nullptr && list[0] != '\0' && !browsers::UseProxy(url, list, diagnostics)) {
      Release(ns_proxy_host);
      Release(ns_proxy_port);
    }
    delete[] list;
    if (ns_proxy_host == nullptr || ns_proxy_port == nullptr) {
      // Excluded, or a proxy without its host or port: direct.
      return ProxyAnswer::Direct();
    }
    diagnostics.Report("Manual proxy settings: host=%s, port=%s", ns_proxy_host, ns_proxy_port);
    std::string_view portText = ns_proxy_port;
    while (!portText.empty() && portText.back() == ' ') portText.remove_suffix(1);
    while (!portText.empty() && portText.front() == ' ') portText.remove_prefix(1);
    const std::optional<int> number = ParsePort(portText);
    if (!number) {
      // A port that is no TCP port is never wrapped into one: not understood.
      diagnostics.Report("Manual proxy port not understood: '%s'", ns_proxy_port);
      return ProxyAnswer::Undetermined();
    }
    return ProxyAnswer::Proxy(ProxyKind::kHttp, CutToHostSize(ns_proxy_host, request.host_size), *number);
  }

  if (type == '2') {
    const ScriptOptions options{kScriptTries, true};
    GetNetscapeSetting("network.proxy.autoconfig_url", &ns_proxy_autoconfig, services);
    if (ns_proxy_autoconfig == nullptr || ns_proxy_autoconfig[0] == '\0') {
      diagnostics.Report("invalid ns_proxy_autoconfig: %s",
                         ns_proxy_autoconfig != nullptr ? ns_proxy_autoconfig : "(null)");
      return ScriptFailed(kConfigurationError, options, diagnostics);
    }
    const std::string scriptUrl =
        AddMissingScriptScheme(ns_proxy_autoconfig, diagnostics, "Adding http:// prefix to pac url");
    if (scriptUrl != ns_proxy_autoconfig) {
      Release(ns_proxy_autoconfig);
      ns_proxy_autoconfig = new char[scriptUrl.size() + 1];
      std::memcpy(ns_proxy_autoconfig, scriptUrl.c_str(), scriptUrl.size() + 1);
    }
    diagnostics.Report("pac url: %s", ns_proxy_autoconfig);
    return services.scripts.Decide(request, scriptUrl, options);
  }

  diagnostics.Report("Unknown netscape proxy type %s", ns_proxy_type);
  return ProxyAnswer::Failure(kConfigurationError);
}

}  // namespace waypost
