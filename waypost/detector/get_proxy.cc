// GetProxy: the main entry point. It checks its arguments, finds the default
// browser (the debug dialog may override it) and asks that browser's
// configuration source (proxy_source.h):
//
//   Windows registry configured   the registry's default browser: IE, Netscape, Mozilla
//   none (a Linux desktop)        the desktop's default browser: Firefox, Chromium,
//                                 else the system settings
//   dialog override 1-6           IE, Netscape, Mozilla, Firefox, Chromium, system settings
//                                 (the table's `choice` column, sources/source_table.h)
#include <cctype>
#include <cstring>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/proxy_source.h"
#include "waypost/core/registry_read.h"
#include "waypost/core/result_codes.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/platform/registry_source.h"
#include "waypost/sources/source_table.h"
#include "waypost/util/strings.h"

using waypost::RegistryRoot;

namespace {

constexpr unsigned kClassValueSize = 1024;
// Host names in the whole list are kept whole (up to a script's longest).
constexpr int kListHostChars = 4096;
// The host buffer Detect answers with, as the library's own callers pass it.
constexpr int kHostChars = 1023;

// The source of the browser DetectDefaultBrowser names.
waypost::SourceId SourceOfBrowser(char browser) {
  size_t count = 0;
  const waypost::SourceRow* rows = waypost::SourceRows(&count);
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].registry_letter == browser) return rows[i].id;
  }
  return waypost::SourceId::kInternetExplorer;
}

}  // namespace

int CWaypost::GetProxy(const char* url, char* host, int hostSize, int* port) {
  browser_note_.clear();
  browser_entries_.clear();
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
  const waypost::ProxyResult result = RunDetection(url, hostSize, false);
  waypost::CopyCut(host, hostSize, result.host.data(), result.host.size());
  *port = result.port;
  Report("GetProxy done:  proxy='%s', port=%d,  retval=%d", host, *port, result.code);
  return result.code;
}

int CWaypost::GetProxyList(const char* url, Vec<waypost::ProxyEntry>& list) {
  browser_note_.clear();
  browser_entries_.clear();
  if (url == nullptr) {
    ProxyDebugMessage("GetProxyList: pURL not set", 0);
    return waypost::kUndetermined;
  }
  Report("GetProxyList: Detecting proxies for '%s'", url);
  const waypost::ProxyResult result = RunDetection(url, kListHostChars, true);
  for (const waypost::ProxyEntry& entry : result.entries) list.Add(entry);
  Report("GetProxyList done:  %d entries,  retval=%d", static_cast<int>(result.entries.size()), result.code);
  return result.code;
}

waypost::ProxyResult CWaypost::Detect(const char* url, bool wholeList) {
  browser_note_.clear();
  browser_entries_.clear();
  if (url == nullptr) {
    ProxyDebugMessage(wholeList ? "GetProxyList: pURL not set" : "GetProxy: pURL not set", 0);
    return waypost::ProxyResult{};
  }
  if (wholeList) {
    Report("GetProxyList: Detecting proxies for '%s'", url);
    waypost::ProxyResult result = RunDetection(url, kListHostChars, true);
    Report("GetProxyList done:  %d entries,  retval=%d", static_cast<int>(result.entries.size()), result.code);
    return result;
  }
  Report("GetProxy: Detecting proxy for '%s", url);
  waypost::ProxyResult result = RunDetection(url, kHostChars, false);
  Report("GetProxy done:  proxy='%s', port=%d,  retval=%d", result.host.c_str(), result.port, result.code);
  return result;
}

std::string CWaypost::LastFailureReason() { return Seam().failure_reason(); }

waypost::ProxyResult CWaypost::RunDetection(const char* url, int hostSize, bool wholeList) {
  waypost::ProxyResult result;
  result.url = url;
  NoticeNetworkChanges();
  // Problems in the registry files are reported once, when they are read.
  for (const std::string& problem : Registry().Refresh()) ProxyDebugMessage(problem.c_str(), 0);
  Seam().ClearFailure();

  bool chosen = false;
  const waypost::SourceId id = ChooseSource(&chosen);
  const waypost::SourceRow& row = waypost::BrowserRow(id);
  result.source = waypost::SourceWords(row);
  result.source_key = row.key;
  result.overridden = chosen;

  const waypost::ProxyRequest request{url, hostSize, wholeList, waypost::SplitUrl(url)};
  waypost::SourceServices services = Seam().Services();
  waypost::ProxyAnswer answer = Seam().Source(id).Detect(request, services);
  if (wholeList) PutFailedProxiesLast(answer.entries, "GetProxyList");
  browser_note_ = answer.browser_note;
  browser_entries_ = answer.browser_note.empty() ? waypost::ProxyEntryList{} : answer.entries;

  result.code = answer.result;
  result.host = waypost::CutToHostSize(answer.host, hostSize);
  result.port = answer.port;
  result.entries = std::move(answer.entries);
  // Readers that name only a host and port: that is the whole answer.
  if (result.entries.empty() && result.code == waypost::kAnswered) {
    result.entries.push_back(result.host.empty()
                                 ? waypost::ProxyEntry{}
                                 : waypost::ProxyEntry{waypost::ProxyKind::kHttp, answer.host, answer.port});
  }
  if (answer.decision) {
    result.decision = std::move(answer.decision);
    if (row.reading != waypost::SystemReading::kSystem) result.reading = waypost::SystemReadingName(row.reading);
  }
  result.browser_note = answer.browser_note;
  if (result.code < 0) {
    Text message;
    GetProxyErrorCode(result.code, &message);
    result.failure_message = message.Chars();
    result.failure_reason = Seam().failure_reason();
  }
  return result;
}

std::string CWaypost::BrowserFallback(Vec<waypost::ProxyEntry>& list) {
  for (const waypost::ProxyEntry& entry : browser_entries_) list.Add(entry);
  return browser_note_;
}

waypost::SourcesReport CWaypost::ListSources() {
  waypost::SourceServices services = Seam().Services();
  waypost::SourcesReport report;
  report.sources.push_back(
      {"Windows registry", WindowsRegistryConfigured()
                               ? "configured; the registry's default browser decides"
                               : "none (no WAYPOST_REGISTRY, no Wine prefix); the desktop's default browser decides"});
  for (waypost::SourceListing& listing : waypost::ListDesktopSources(services)) {
    report.sources.push_back(std::move(listing));
  }
  const bool saved = debug;
  debug = false;  // the choice is listed, not narrated
  const waypost::SourceId id = ChooseSource();
  debug = saved;
  report.decides = Seam().Source(id).Name();
  return report;
}

void CWaypost::DescribeSources(std::string& report) {
  report.clear();
  const waypost::SourcesReport listed = ListSources();
  for (const waypost::SourceListing& listing : listed.sources) report += listing.name + ": " + listing.says + "\n";
  report += "decides: " + listed.decides + "\n";
}

const char* CWaypost::BrowserChoiceName(int choice) {
  if (choice == 0) return "default";
  const waypost::SourceRow* row = waypost::RowForChoice(choice);
  return row != nullptr ? row->key : nullptr;
}

bool CWaypost::WindowsRegistryConfigured() {
  if (registry_given_ || Env().Get("WAYPOST_REGISTRY")) return true;
  std::string prefix = Env().Get("WINEPREFIX").value_or("");
  if (prefix.empty()) {
    const std::optional<std::string> home = Env().Get("HOME");
    if (!home || home->empty()) return false;
    prefix = *home + "/.wine";
  }
  const waypost::SourceServices services = Seam().Services();
  return services.files.IsFile(prefix + "/user.reg") || services.files.IsFile(prefix + "/system.reg");
}

waypost::SourceId CWaypost::ChooseSource(bool* chosenByHand) {
  const waypost::SourceRow* chosen = debug || browser_chosen ? waypost::RowForChoice(browser_choice) : nullptr;
  waypost::SourceId id;
  if (WindowsRegistryConfigured()) {
    // The registry's default browser; DetectDefaultBrowser applies the
    // dialog's override of a Windows-era browser itself.
    id = SourceOfBrowser(DetectDefaultBrowser());
    if (chosenByHand != nullptr) *chosenByHand = chosen != nullptr && chosen->id == id;
    if (chosen == nullptr || chosen->registry_letter != 0) return id;
  } else {
    ProxyDebugMessage("No Windows registry configured: using the desktop's default browser", 0);
    waypost::SourceServices services = Seam().Services();
    id = waypost::DesktopDefaultSource(services);
    if (chosen == nullptr) return id;
  }
  if (chosenByHand != nullptr) *chosenByHand = true;
  if (chosen->id != id) {
    Report("** Overriding default browser.  Using %s. **", chosen->override_name);
    return chosen->id;
  }
  return id;
}

int CWaypost::RunSource(waypost::SourceId id, const char* url, char* host, int hostSize, int* port) {
  if (url == nullptr || host == nullptr || port == nullptr) return waypost::kFailed;
  const waypost::ProxyRequest request{url, hostSize, false, waypost::SplitUrl(url)};
  waypost::SourceServices services = Seam().Services();
  const waypost::ProxyAnswer answer = Seam().Source(id).Detect(request, services);
  browser_note_ = answer.browser_note;
  browser_entries_ = answer.browser_note.empty() ? waypost::ProxyEntryList{} : answer.entries;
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

  if ((debug || browser_chosen) && browser_choice != 0) {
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

char* CWaypost::ReadRegistryValue(RegistryRoot root, const char* subkey, const char* valueName, unsigned int size,
                                  unsigned int* type) {
  return waypost::ReadRegistryValue(Registry(), root, subkey, valueName, size, type);
}
