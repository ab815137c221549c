// Internet Explorer's proxy settings: the four values it keeps below its
// "Internet Settings" key, read in the order Internet Explorer itself gives
// them precedence:
//
//   ProxyOverride   exclusion list; a match answers direct, script or not
//   AutoConfigURL   a script (or .ins file); when set, nothing else counts
//   ProxyEnable     switch of the manual proxy (first four bytes, little-endian)
//   ProxyServer     "host:port", or per scheme "http=h:p;https=h:p;ftp=h:p"
//
// Per-scheme entries are picked by the text "<scheme>=" searched anywhere in
// ProxyServer (case counts), so "http=" never matches inside "https=":
//   http=p1:8080;https=p2:443   https://x -> p2 443    http://x -> p1 8080
//   ftp=p3:21;gopher=p4:70      http://x  -> undetermined (no entry)
//   http=p1:8080 (no ';')       any URL   -> host "http=p1", port 8080
//   http=p1;https=p2:443        http://x  -> undetermined (http's entry has
//                                            no port; the colon is https's)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/platform/registry_source.h"
#include "waypost/util/strings.h"

using waypost::RegistryRoot;

namespace {

constexpr const char kSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char kHardwareProfile[] = "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\";
constexpr unsigned kValueSize = 1024;
// The longest scheme compared when choosing a per-scheme entry.
constexpr size_t kMaxSchemeChars = 8;

// Where a value is looked for, in order: the user's settings, the machine's,
// the classes root, and the machine's current hardware profile.
struct Place {
  RegistryRoot root;
  const char* prefix;
};
constexpr Place kPlaces[] = {
    {RegistryRoot::kCurrentUser, ""},
    {RegistryRoot::kLocalMachine, ""},
    {RegistryRoot::kClassesRoot, ""},
    {RegistryRoot::kLocalMachine, kHardwareProfile},
};

// ProxyEnable as a number. Data shorter than four bytes (a string "1", an
// empty binary value) counts its missing bytes as zero rather than reading
// bytes the registry never wrote.
std::optional<uint32_t> ReadInternetSwitch(CWaypost& detector, const char* valueName) {
  for (const Place& place : kPlaces) {
    const std::string key = std::string(place.prefix) + kSettingsKey;
    std::optional<waypost::RegistryValue> value = detector.Registry().Read(place.root, key, valueName);
    if (!value || value->data.size() > kValueSize) continue;
    uint32_t number = 0;
    for (size_t i = 0; i < 4 && i < value->data.size(); ++i) {
      number |= static_cast<uint32_t>(static_cast<unsigned char>(value->data[i])) << (8 * i);
    }
    return number;
  }
  return std::nullopt;
}

}  // namespace

char* CWaypost::ReadInternetSetting(const char* subkey, const char* valueName, unsigned int size,
                                    unsigned int* type) {
  if (subkey == nullptr) return nullptr;
  for (const Place& place : kPlaces) {
    const std::string key = std::string(place.prefix) + subkey;
    char* value = ReadRegistryValue(place.root, key.c_str(), valueName, size, type);
    if (value != nullptr) return value;
  }
  return nullptr;
}

bool CWaypost::IsBypassedIE(const char* url) {
  if (url == nullptr) return false;
  unsigned int type = 0;
  char* list = ReadInternetSetting(kSettingsKey, "ProxyOverride", kValueSize, &type);
  if (list == nullptr) return false;
  const bool bypassed = IsInExclusionList(url, list);
  delete[] list;
  return bypassed;
}

int CWaypost::DetectIESettings(const char* url, char* host, int hostSize, int* port) {
  if (url == nullptr || host == nullptr || port == nullptr) return -99;
  if (IsBypassedIE(url)) {
    host[0] = '\0';
    *port = 0;
    return 1;
  }

  unsigned int type = 0;
  char* autoConfig = ReadInternetSetting(kSettingsKey, "AutoConfigURL", kValueSize, &type);
  // An empty value names no script (normalised it would become "http://").
  char* scriptLocation = autoConfig != nullptr && autoConfig[0] != '\0' ? GetProxyPACURL(autoConfig) : nullptr;
  delete[] autoConfig;
  const std::optional<uint32_t> enabled = ReadInternetSwitch(*this, "ProxyEnable");
  char* server = ReadInternetSetting(kSettingsKey, "ProxyServer", kValueSize, &type);

  int result = 0;
  if (scriptLocation != nullptr && scriptLocation[0] != '\0') {
    // The script decides alone: no fallback to the manual proxy.
    const int r = GetProxyFromPAC(url, host, hostSize, port, scriptLocation);
    if (r >= 0) {
      result = 1;
    } else {
      Report("GetProxyFromPAC returned %d", r);
      result = r;
    }
  } else if (enabled && *enabled != 0 && server != nullptr) {
    Report("Manual proxy setting: '%s'", server);
    const char* entry = server;
    const char* urlColon = std::strchr(url, ':');
    if (std::strchr(server, ';') != nullptr && urlColon != nullptr) {
      const size_t schemeChars = std::min(static_cast<size_t>(urlColon - url), kMaxSchemeChars);
      const std::string searchKey = std::string(url, schemeChars) + "=";
      entry = std::strstr(server, searchKey.c_str());
      if (entry != nullptr) entry += searchKey.size();
    }
    // The port separator must lie within the entry: in "http=p1;https=p2:443"
    // the colon belongs to https, and http has no usable entry.
    const char* separator = nullptr;
    if (entry != nullptr) {
      const size_t entryChars = std::strcspn(entry, ";");
      separator = static_cast<const char*>(std::memchr(entry, ':', entryChars));
    }
    if (separator == nullptr) {
      // No entry for this scheme, or an entry without a port.
      host[0] = '\0';
      *port = 0;
    } else {
      waypost::CopyCut(host, hostSize, entry, static_cast<size_t>(separator - entry));
      *port = waypost::LeadingInt(separator + 1);
      Report("Manual proxy detected: host=%s, port=%s", host, separator + 1);
      result = 1;
    }
  } else {
    ProxyDebugMessage("No proxy detected.  Must be direct connection.", 0);
    host[0] = '\0';
    *port = 0;
    result = 1;
  }

  delete[] scriptLocation;
  delete[] server;
  return result;
}
