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
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "waypost/browsers/prefs_file.h"
#include "waypost/core/detector.h"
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

int CWaypost::DetectMozillaSettings(const char* url, char* host, int hostSize, int* port) {
  if (url == nullptr || host == nullptr || port == nullptr) return -99;
  const Text folder = MozillaProfilesFolder(Env());
  Text status = "DetectMozillaSettings: checking " + folder;
  ProxyDebugMessage(status.Chars(), 0);

  Text prefsPath;
  if (GetPrefsFilePath(folder, prefsPath) == 0) return 0;
  FILE* file = waypost::browsers::OpenPrefsFile(prefsPath.Chars());
  if (file == nullptr) return 0;

  int result = 0;
  // The exclusion list is consulted before the type, whatever the type.
  const bool bypassed = IsBypassedByPrefs(url, file);
  char* type = nullptr;
  if (!bypassed) GetPrefsValue(file, "network.proxy.type", &type);
  if (bypassed) {
    host[0] = '\0';
    *port = 0;
    result = 1;
  } else if (type == nullptr) {
    status = "Proxy Type: direct connection";
    result = 1;
  } else if (type[0] == '1') {
    status = "Proxy Type: manual proxy";
    const bool secure = waypost::StartsWithNoCase(url, "https");
    char* proxyHost = ReadPref(file, secure ? "network.proxy.ssl" : "network.proxy.http",
                               secure ? "network.proxy.http" : nullptr);
    if (proxyHost != nullptr) {
      waypost::CopyCut(host, hostSize, proxyHost, std::strlen(proxyHost));
      char* proxyPort = ReadPref(file, secure ? "network.proxy.ssl_port" : "network.proxy.http_port",
                                 secure ? "network.proxy.http_port" : nullptr);
      // No default port: a proxy without one stays undetermined, and so does
      // one whose port is no TCP port (never wrapped into one).
      if (proxyPort != nullptr) {
        if (const std::optional<int> number = waypost::ParsePort(TrimBlanks(proxyPort))) {
          *port = *number;
          result = 1;
        } else {
          Report("Manual proxy port not understood: '%s'", proxyPort);
          *port = 0;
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
    char* scriptUrl = configured != nullptr && configured[0] != '\0' ? GetProxyPACURL(configured) : nullptr;
    delete[] configured;
    if (scriptUrl != nullptr && scriptUrl[0] != '\0') {
      const int r = GetProxyFromPAC(url, host, hostSize, port, scriptUrl);
      // 1: nothing this host can use (say, SOCKS only); undetermined, never
      // a direct connection the script did not ask for.
      if (r == 0) {
        result = 1;
      } else {
        Report("GetProxyFromPAC returned %d", r);
        result = r == 1 ? 0 : r;
      }
    }
    delete[] scriptUrl;
  } else {
    status = "unknow case: attempt direct connection";
    host[0] = '\0';
    *port = 0;
    result = 1;
  }
  delete[] type;

  ProxyDebugMessage(status.Chars(), 0);
  std::fclose(file);
  return result;
}
