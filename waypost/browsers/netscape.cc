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
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "waypost/browsers/prefs_file.h"
#include "waypost/core/detector.h"
#include "waypost/core/host_port.h"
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

int CWaypost::GetNetscapeSetting(const char* name, char** value) {
  if (name == nullptr || value == nullptr) return -1;
  if (ns_prefs_path.empty()) {
    unsigned int type = 0;
    char* user = ReadRegistryValue(RegistryRoot::kCurrentUser, "Software\\Netscape\\Netscape Navigator\\biff",
                                   "CurrentUser", kValueSize, &type);
    if (user == nullptr) {
      user = ReadRegistryValue(RegistryRoot::kLocalMachine, "Software\\Netscape\\Netscape Navigator\\Users",
                               "CurrentUser", kValueSize, &type);
    }
    if (user == nullptr) {
      ProxyDebugMessage("GetNetscapeSetting: Couldn't detect user.", 0);
      return -1;
    }
    char* version = ReadRegistryValue(RegistryRoot::kLocalMachine, "SOFTWARE\\Netscape\\Netscape Navigator",
                                      "CurrentVersion", kValueSize, &type);
    if (version == nullptr) {
      ProxyDebugMessage("GetNetscapeSetting: Couldn't detect Netscape version.", 0);
      delete[] user;
      return -1;
    }
    const std::string mainKey = std::string("SOFTWARE\\Netscape\\Netscape Navigator\\") + version + "\\Main";
    char* installDir =
        ReadRegistryValue(RegistryRoot::kLocalMachine, mainKey.c_str(), "Install Directory", kValueSize, &type);
    if (installDir == nullptr) {
      ProxyDebugMessage("GetNetscapeSetting: Couldn't locate install directory.", 0);
    } else {
      // The profiles live beside the program folder.
      std::string parent(installDir);
      const size_t lastSeparator = parent.find_last_of("\\/");
      if (lastSeparator != std::string::npos) parent.resize(lastSeparator);
      using waypost::browsers::JoinPath;
      ns_prefs_path = MapIntoWinePrefix(JoinPath(JoinPath(JoinPath(parent, "Users"), user), "prefs.js"), Env());
    }
    delete[] installDir;
    delete[] version;
    delete[] user;
  }
  if (ns_prefs_path.empty()) {
    ProxyDebugMessage("GetNetscapeSetting: Couldn't locate prefs file.", 0);
    return -1;
  }

  FILE* file = waypost::browsers::OpenPrefsFile(ns_prefs_path);
  if (file == nullptr) {
    // The path stays: the next call tries the same file again.
    Report("GetNetscapeSetting: Couldn't open prefs file '%s'.", ns_prefs_path.c_str());
    return -1;
  }
  char* found = nullptr;
  GetPrefsValue(file, name, &found);
  std::fclose(file);
  if (found == nullptr) return -1;
  *value = found;
  return 0;
}

int CWaypost::DetectNetscapeSettings(const char* url, char* host, int hostSize, int* port) {
  if (url == nullptr || host == nullptr || port == nullptr) return -99;
  Release(ns_proxy_type);
  Release(ns_proxy_host);
  Release(ns_proxy_port);
  Release(ns_proxy_autoconfig);
  // Navigator fetches its script afresh at every detection.
  if (!pac_copy_path.empty()) std::remove(pac_copy_path.c_str());
  pac_copy_path.clear();
  pac_url.clear();

  GetNetscapeSetting("network.proxy.type", &ns_proxy_type);
  const char type = ns_proxy_type != nullptr ? ns_proxy_type[0] : '\0';

  if (type == '\0' || type == '0' || type == '3') {
    ProxyDebugMessage("Direct connection detected.", 0);
    host[0] = '\0';
    *port = 0;
    return 1;
  }

  if (type == '1') {
    // No fallback from the secure pair to the plain one.
    const bool secure = waypost::StartsWithNoCase(url, "https");
    GetNetscapeSetting(secure ? "network.proxy.ssl" : "network.proxy.http", &ns_proxy_host);
    GetNetscapeSetting(secure ? "network.proxy.ssl_port" : "network.proxy.http_port", &ns_proxy_port);
    char* list = nullptr;
    GetNetscapeSetting("network.proxy.no_proxies_on", &list);
    if (list != nullptr && list[0] != '\0' && !_useProxy(url, list)) {
      Release(ns_proxy_host);
      Release(ns_proxy_port);
    }
    delete[] list;
    if (ns_proxy_host == nullptr || ns_proxy_port == nullptr) {
      // Excluded, or a proxy without its host or port: direct.
      host[0] = '\0';
      *port = 0;
      return 1;
    }
    Report("Manual proxy settings: host=%s, port=%s", ns_proxy_host, ns_proxy_port);
    std::string_view portText = ns_proxy_port;
    while (!portText.empty() && portText.back() == ' ') portText.remove_suffix(1);
    while (!portText.empty() && portText.front() == ' ') portText.remove_prefix(1);
    const std::optional<int> number = waypost::ParsePort(portText);
    if (!number) {
      // A port that is no TCP port is never wrapped into one: not understood.
      Report("Manual proxy port not understood: '%s'", ns_proxy_port);
      host[0] = '\0';
      *port = 0;
      return 0;
    }
    waypost::CopyCut(host, hostSize, ns_proxy_host, std::strlen(ns_proxy_host));
    *port = *number;
    return 1;
  }

  if (type == '2') {
    int result = -1;
    GetNetscapeSetting("network.proxy.autoconfig_url", &ns_proxy_autoconfig);
    if (ns_proxy_autoconfig == nullptr || ns_proxy_autoconfig[0] == '\0') {
      Report("invalid ns_proxy_autoconfig: %s", ns_proxy_autoconfig != nullptr ? ns_proxy_autoconfig : "(null)");
    } else {
      if (!waypost::StartsWithNoCase(ns_proxy_autoconfig, "http://") &&
          !waypost::StartsWithNoCase(ns_proxy_autoconfig, "https://") &&
          !waypost::StartsWithNoCase(ns_proxy_autoconfig, "file://")) {
        ProxyDebugMessage("Adding http:// prefix to pac url", 0);
        const size_t length = std::strlen(ns_proxy_autoconfig);
        char* prefixed = new char[length + 8];
        std::memcpy(prefixed, "http://", 7);
        std::memcpy(prefixed + 7, ns_proxy_autoconfig, length + 1);
        delete[] ns_proxy_autoconfig;
        ns_proxy_autoconfig = prefixed;
      }
      Report("pac url: %s", ns_proxy_autoconfig);
      for (int attempt = 0; attempt < kScriptTries; ++attempt) {
        result = GetProxyFromPAC(url, host, hostSize, port, ns_proxy_autoconfig);
        if (result == 0) break;
      }
    }
    if (result == 0) return 1;
    Text text;
    GetProxyErrorCode(result, &text);
    Report("GetProxyFromPAC returned %d, '%s'", result, text.Chars());
    // 1: nothing this host can use (say, SOCKS only); undetermined, never a
    // direct connection the script did not ask for.
    return result == 1 ? 0 : result;
  }

  Report("Unknown netscape proxy type %s", ns_proxy_type);
  return -1;
}
