// GetProxy: the main entry point. It checks its arguments, finds the default
// browser from the registry (the debug dialog may override it) and hands the
// request to that browser's reader.
#include <cctype>
#include <cstring>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/platform/registry_source.h"

using waypost::RegistryRoot;

namespace {

constexpr unsigned kClassValueSize = 1024;

}  // namespace

int CWaypost::GetProxy(const char* url, char* host, int hostSize, int* port) {
  if (url == nullptr) {
    ProxyDebugMessage("GetProxy: pURL not set", 0);
    return 0;
  }
  Report("GetProxy: Detecting proxy for '%s", url);
  if (host == nullptr) {
    ProxyDebugMessage("server parameter is NULL", 0);
    return -99;
  }
  host[0] = '\0';
  if (port == nullptr) {
    ProxyDebugMessage("port parameter is NULL", 0);
    return -99;
  }
  *port = 0;

  // Problems in the registry files are reported once, when they are read.
  for (const std::string& problem : Registry().Refresh()) ProxyDebugMessage(problem.c_str(), 0);

  int result = 0;
  switch (DetectDefaultBrowser()) {
    case 'I':
      result = DetectIESettings(url, host, hostSize, port);
      break;
    case 'M':
      result = DetectMozillaSettings(url, host, hostSize, port);
      break;
    case 'N':
      result = DetectNetscapeSettings(url, host, hostSize, port);
      break;
  }
  Report("GetProxy done:  proxy='%s', port=%d,  retval=%d", host, *port, result);
  return result;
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
  if (subkey == nullptr) return nullptr;
  std::optional<waypost::RegistryValue> value = Registry().Read(root, subkey, valueName);
  if (type != nullptr) *type = 0;
  // Windows refuses data longer than the caller's buffer: the value is absent.
  if (!value || value->data.size() > size) return nullptr;
  if (type != nullptr) *type = value->type;
  char* out = new char[value->data.size() + 1];
  std::memcpy(out, value->data.data(), value->data.size());
  out[value->data.size()] = '\0';
  return out;
}
