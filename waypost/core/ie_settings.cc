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
// An entry is read as host_port.h reads a setting, so a scheme prefix and a
// bracketed IPv6 literal are understood; an entry whose port is not 1-65535,
// or whose scheme is not http, is not understood (undetermined):
//   http://proxy.corp:8080      any URL   -> proxy.corp 8080
//   [2001:db8::1]:8080          any URL   -> 2001:db8::1 8080
//   proxy:83616, proxy:0, proxy: any URL  -> undetermined
//   socks5://s:1080             any URL   -> undetermined (not an HTTP proxy)
//
// ProxyOverride and ProxyServer are read whole: corporate exclusion lists
// often run past a kilobyte, and dropping one would send intranet hosts to
// the proxy.
#include "waypost/core/ie_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/host_extraction.h"
#include "waypost/core/host_port.h"
#include "waypost/core/registry_read.h"
#include "waypost/platform/registry_source.h"
#include "waypost/util/strings.h"

using waypost::RegistryRoot;

namespace {

constexpr const char kSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char kHardwareProfile[] = "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\";
constexpr unsigned kValueSize = 1024;
// Text values read whole; the bound only keeps a malformed registry file from
// costing unbounded memory.
constexpr unsigned kWholeTextSize = 1u << 20;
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
std::optional<uint32_t> ReadInternetSwitch(const waypost::RegistrySource& registry, const char* valueName) {
  for (const Place& place : kPlaces) {
    const std::string key = std::string(place.prefix) + kSettingsKey;
    std::optional<waypost::RegistryValue> value = registry.Read(place.root, key, valueName);
    if (!value || value->data.size() > kValueSize) continue;
    uint32_t number = 0;
    for (size_t i = 0; i < 4 && i < value->data.size(); ++i) {
      number |= static_cast<uint32_t>(static_cast<unsigned char>(value->data[i])) << (8 * i);
    }
    return number;
  }
  return std::nullopt;
}

// Where the port's text starts in a ProxyServer entry: after the colon that
// follows the host (skipping a scheme, user information and an IPv6 literal's
// brackets). Null when the entry has no port separator.
const char* PortSeparator(const char* entry, size_t entryChars) {
  std::string_view text(entry, entryChars);
  size_t from = 0;
  if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) from = scheme + 3;
  const size_t authorityEnd = std::min(text.find_first_of("/?#", from), text.size());
  if (const size_t at = text.substr(0, authorityEnd).rfind('@'); at != std::string_view::npos && at >= from) {
    from = at + 1;
  }
  if (from < text.size() && text[from] == '[') {
    const size_t close = text.find(']', from);
    if (close == std::string_view::npos) return nullptr;
    from = close;
  }
  const size_t colon = text.find(':', from);
  return colon == std::string_view::npos ? nullptr : entry + colon;
}

}  // namespace

namespace waypost {

char* ReadInternetSetting(const RegistrySource& registry, const char* subkey, const char* valueName, unsigned int size,
                          unsigned int* type) {
  if (subkey == nullptr) return nullptr;
  for (const Place& place : kPlaces) {
    const std::string key = std::string(place.prefix) + subkey;
    char* value = ReadRegistryValue(registry, place.root, key.c_str(), valueName, size, type);
    if (value != nullptr) return value;
  }
  return nullptr;
}

bool IeAutoDetectOn(const RegistrySource& registry) {
  // The layout of DefaultConnectionSettings: a version, a counter, then the
  // flags (1 direct, 2 manual proxy, 4 script URL, 8 auto-detect), each a
  // little-endian 32-bit word.
  constexpr size_t kFlagsOffset = 8;
  constexpr unsigned char kAutoDetect = 0x08;
  // Internet Explorer keeps its connections per user, or per machine by
  // policy; the other places never hold them.
  const std::string key = std::string(kSettingsKey) + "\\Connections";
  for (const RegistryRoot root : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
    const std::optional<RegistryValue> value = registry.Read(root, key, "DefaultConnectionSettings");
    if (!value) continue;
    return value->data.size() > kFlagsOffset &&
           (static_cast<unsigned char>(value->data[kFlagsOffset]) & kAutoDetect) != 0;
  }
  return false;
}

bool IsBypassedIE(const char* url, SourceServices& services) {
  if (url == nullptr) return false;
  unsigned int type = 0;
  char* list = ReadInternetSetting(services.registry, kSettingsKey, "ProxyOverride", kWholeTextSize, &type);
  if (list == nullptr) return false;
  const bool bypassed = IsInExclusionList(url, list, services.diagnostics);
  delete[] list;
  return bypassed;
}

ProxyAnswer InternetExplorerSource::Detect(const ProxyRequest& request, SourceServices& services) {
  const char* url = request.url;
  Diagnostics& diagnostics = services.diagnostics;
  if (IsBypassedIE(url, services)) return ProxyAnswer::Direct();

  // Auto-detection comes first; a network without WPAD leaves the other
  // settings to decide, as Internet Explorer falls back to them.
  if (m_wpad != nullptr && IeAutoDetectOn(services.registry)) {
    diagnostics.Line("Automatically detect settings is on", 0);
    if (std::optional<ProxyAnswer> found = m_wpad("DetectIESettings", request, services)) return *found;
  }

  unsigned int type = 0;
  char* autoConfig = ReadInternetSetting(services.registry, kSettingsKey, "AutoConfigURL", kValueSize, &type);
  // An empty value names no script (normalised it would become "http://").
  const std::string scriptLocation = autoConfig != nullptr ? services.scripts.ScriptLocation(autoConfig) : "";
  delete[] autoConfig;
  const std::optional<uint32_t> enabled = ReadInternetSwitch(services.registry, "ProxyEnable");
  char* server = ReadInternetSetting(services.registry, kSettingsKey, "ProxyServer", kWholeTextSize, &type);

  ProxyAnswer answer;
  if (!scriptLocation.empty()) {
    // The script decides alone: no fallback to the manual proxy.
    answer = services.scripts.Decide(request, scriptLocation, ScriptOptions{});
  } else if (enabled && *enabled != 0 && server != nullptr) {
    diagnostics.Report("Manual proxy setting: '%s'", server);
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
    std::optional<HostPort> parsed;
    if (entry != nullptr) {
      const size_t entryChars = std::strcspn(entry, ";");
      separator = PortSeparator(entry, entryChars);
      parsed = ParseHostPort(std::string_view(entry, entryChars));
    }
    if (separator == nullptr) {
      // No entry for this scheme, or an entry without a port: undetermined.
    } else if (!parsed || parsed->port == 0 || (!parsed->scheme.empty() && parsed->scheme != "http")) {
      // A port that is no TCP port is never wrapped into one.
      diagnostics.Report("Manual proxy entry not understood: '%.*s'", static_cast<int>(std::strcspn(entry, ";")),
                         entry);
    } else {
      answer = ProxyAnswer::Proxy(ProxyKind::kHttp, CutToHostSize(parsed->host, request.host_size), parsed->port);
      diagnostics.Report("Manual proxy detected: host=%s, port=%s", answer.host.c_str(), separator + 1);
    }
  } else {
    diagnostics.Line("No proxy detected.  Must be direct connection.", 0);
    answer = ProxyAnswer::Direct();
  }

  delete[] server;
  return answer;
}

}  // namespace waypost

char* CWaypost::ReadInternetSetting(const char* subkey, const char* valueName, unsigned int size, unsigned int* type) {
  return waypost::ReadInternetSetting(Registry(), subkey, valueName, size, type);
}
