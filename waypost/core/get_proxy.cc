// GetProxy: the main entry point. It checks its arguments, finds the default
// browser from the registry (the debug dialog may override it) and asks that
// browser's configuration source (proxy_source.h).
#include <cctype>
#include <cstring>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/proxy_source.h"
#include "waypost/core/registry_read.h"
#include "waypost/core/result_codes.h"
#include "waypost/platform/registry_source.h"
#include "waypost/util/strings.h"

using waypost::RegistryRoot;

namespace {

constexpr unsigned kClassValueSize = 1024;

// The source of each browser DetectDefaultBrowser names.
waypost::SourceId SourceOfBrowser(char browser) {
  switch (browser) {
    case 'M':
      return waypost::SourceId::kMozilla;
    case 'N':
      return waypost::SourceId::kNetscape;
    default:
      return waypost::SourceId::kInternetExplorer;
  }
}

}  // namespace

int CWaypost::GetProxy(const char* url, char* host, int hostSize, int* port) {
  if (url == nullptr) {
    ProxyDebugMessage("GetProxy: pURL not set", 0);
    return waypost::kUndetermined;
  }
  Report("GetProxy: Detecting proxy for '%s", url);
  if (host == nullptr) {
    ProxyDebugMessage("server parameter is NULL", 0);
    return waypost::kFailed;
  }
  host[0] = '\0';
  if (port == nullptr) {
    ProxyDebugMessage("port parameter is NULL", 0);
    return waypost::kFailed;
  }
  *port = 0;

  // Problems in the registry files are reported once, when they are read.
  for (const std::string& problem : Registry().Refresh()) ProxyDebugMessage(problem.c_str(), 0);

  const int result = RunSource(SourceOfBrowser(DetectDefaultBrowser()), url, host, hostSize, port);
  Report("GetProxy done:  proxy='%s', port=%d,  retval=%d", host, *port, result);
  return result;
}

int CWaypost::RunSource(waypost::SourceId id, const char* url, char* host, int hostSize, int* port) {
  if (url == nullptr || host == nullptr || port == nullptr) return waypost::kFailed;
  const waypost::ProxyRequest request{url, hostSize, false};
  waypost::SourceServices services = Seam().Services();
  const waypost::ProxyAnswer answer = Seam().Source(id).Detect(request, services);
  waypost::CopyCut(host, hostSize, answer.host.data(), answer.host.size());
  *port = answer.port;
  return answer.result;
}

char CWaypost::DetectDefaultBrowser() {
  unsigned int type = 0;
  char* docClass = ReadRegistryValue(RegistryRoot::kClassesRoot, ".html", nullptr, kClassValueSize, &type);
  if (docClass == nullptr) {
    docClass = ReadRegistryValue(RegistryRoot::kClassesRoot, ".htm", nullptr, kClassValueSize, &type);
  }
  const std::string className = docClass != nullptr ? docClass : "htmlfile";
  delete[] docClass;

  const std::string commandKey = className + "\\shell\\open\\command";
  char* command = ReadRegistryValue(RegistryRoot::kClassesRoot, commandKey.c_str(), nullptr, kClassValueSize, &type);
  char browser = 'I';
  if (command != nullptr) {
    for (char* c = command; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // Netscape first: a command naming both is Netscape.
    if (std::strstr(command, "netscape") != nullptr) {
      browser = 'N';
    } else if (std::strstr(command, "mozilla") != nullptr) {
      browser = 'M';
    }
    delete[] command;
  }

  switch (browser) {
    case 'N':
      ProxyDebugMessage("Default browser = Netscape", 0);
      break;
    case 'M':
      ProxyDebugMessage("Default browser = Mozilla", 0);
      break;
    default:
      ProxyDebugMessage("Default browser = Internet Explorer", 0);
      break;
  }

  if (debug && browser_choice != 0) {
    if (browser_choice == 1 && browser != 'I') {
      ProxyDebugMessage("** Overriding default browser.  Using Internet Explorer. **", 0);
      browser = 'I';
    } else if (browser_choice == 2 && browser != 'N') {
      ProxyDebugMessage("** Overriding default browser.  Using Netscape. **", 0);
      browser = 'N';
    } else if (browser_choice == 3 && browser != 'M') {
      ProxyDebugMessage("** Overriding default browser.  Using Mozilla. **", 0);
      browser = 'M';
    }
  }
  return browser;
}

char* CWaypost::ReadRegistryValue(RegistryRoot root, const char* subkey, const char* valueName,
                                  unsigned int size, unsigned int* type) {
  return waypost::ReadRegistryValue(Registry(), root, subkey, valueName, size, type);
}
