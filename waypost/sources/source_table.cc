// The table of configuration sources (see the header) and what loops over it.
#include "waypost/sources/source_table.h"

#include <memory>
#include <string>

#include "waypost/browsers/mozilla.h"
#include "waypost/browsers/netscape.h"
#include "waypost/core/ie_settings.h"
#include "waypost/platform/environment.h"
#include "waypost/sources/browser_sources.h"
#include "waypost/sources/environment_source.h"
#include "waypost/sources/gnome_source.h"
#include "waypost/sources/kde_source.h"
#include "waypost/sources/sysconfig_source.h"
#include "waypost/sources/wpad.h"

namespace waypost {

namespace {

// Where Firefox and Chromium hand over: auto-discovery and the system
// settings, as both browsers read them on Linux.
sources::BrowserFallbacks DesktopFallbacks(const SourceOptions& options, SourceId browser) {
  // The reading comes from the browser's own row, so that Firefox handing over gets
  // SystemReading::kFirefox and Chromium gets kChromium. An id without a browser row would get the
  // first row's kSystem reading instead. BrowserRow walks kRows, whose `make` functions lead back
  // here; that works because the lookup runs only when a source is made.
  return sources::BrowserFallbacks{
      DetectWpad, std::make_shared<SystemSettingsSource>(options.gnome_keyfile, BrowserRow(browser).reading)};
}

// The makers share one signature so that their addresses fit the `make` column; those that need no
// options leave the parameter unnamed.
std::unique_ptr<ProxySource> MakeIe(const SourceOptions&) { return std::make_unique<InternetExplorerSource>(TryWpad); }
std::unique_ptr<ProxySource> MakeNetscape(const SourceOptions&) { return std::make_unique<NetscapeSource>(); }
std::unique_ptr<ProxySource> MakeMozilla(const SourceOptions&) { return std::make_unique<MozillaSource>(); }
std::unique_ptr<ProxySource> MakeFirefox(const SourceOptions& options) {
  return std::make_unique<sources::FirefoxSource>(DesktopFallbacks(options, SourceId::kFirefox),
                                                  options.firefox_profile);
}
std::unique_ptr<ProxySource> MakeChromium(const SourceOptions& options) {
  return std::make_unique<sources::ChromeSource>(DesktopFallbacks(options, SourceId::kChromium));
}
// No reading is passed here, unlike in DesktopFallbacks, where the browser's own reading goes
// along. ListDesktopSources also calls this maker directly.
std::unique_ptr<ProxySource> MakeSystem(const SourceOptions& options) {
  return std::make_unique<SystemSettingsSource>(options.gnome_keyfile);
}
std::unique_ptr<ProxySource> MakeGnome(const SourceOptions& options) {
  return std::make_unique<GnomeProxySource>(options.gnome_keyfile);
}
std::unique_ptr<ProxySource> MakeKde(const SourceOptions&) { return std::make_unique<KdeProxySource>(); }
std::unique_ptr<ProxySource> MakeEnvironment(const SourceOptions&) {
  return std::make_unique<EnvironmentProxySource>();
}
std::unique_ptr<ProxySource> MakeSysconfig(const SourceOptions&) { return std::make_unique<SysconfigProxySource>(); }

constexpr SourceRole kBrowser = SourceRole::kBrowser;
constexpr SourceRole kSystem = SourceRole::kSystem;
constexpr DesktopBrowser kNoBrowser = DesktopBrowser::kNone;
// As a column value kOther means that the row is not tied to one desktop, hence the alias.
constexpr DesktopFamily kAnyDesktop = DesktopFamily::kOther;
constexpr DesktopFamily kGnomeDesktop = DesktopFamily::kGnome;
constexpr DesktopFamily kKdeDesktop = DesktopFamily::kKde;
// SystemReadingName turns this value into "", and ListDesktopSources uses it to leave out browsers
// that have no reading of their own.
constexpr SystemReading kOwn = SystemReading::kSystem;

// clang-format off
constexpr SourceRow kRows[] = {
//  role      id                            key          choice override_name          letter desktop browser            desktop              reading                   make
  {kBrowser, SourceId::kInternetExplorer, "ie",          1, "Internet Explorer",   'I', kNoBrowser,                kAnyDesktop,         kOwn,                     MakeIe},
  {kBrowser, SourceId::kNetscape,         "netscape",    2, "Netscape",            'N', kNoBrowser,                kAnyDesktop,         kOwn,                     MakeNetscape},
  {kBrowser, SourceId::kMozilla,          "mozilla",     3, "Mozilla",             'M', kNoBrowser,                kAnyDesktop,         kOwn,                     MakeMozilla},
  {kBrowser, SourceId::kFirefox,          "firefox",     4, "Firefox",             0,   DesktopBrowser::kFirefox,  kAnyDesktop,         SystemReading::kFirefox,  MakeFirefox},
  {kBrowser, SourceId::kChromium,         "chrome",      5, "Chromium",            0,   DesktopBrowser::kChromium, kAnyDesktop,         SystemReading::kChromium, MakeChromium},
  {kBrowser, SourceId::kSystemSettings,   "system",      6, "the system settings", 0,   DesktopBrowser::kOther,    kAnyDesktop,         kOwn,                     MakeSystem},
  {kSystem,  SourceId::kSystemSettings,   "gnome",       0, nullptr,               0,   kNoBrowser,                kGnomeDesktop,       kOwn,                     MakeGnome},
  {kSystem,  SourceId::kSystemSettings,   "kde",         0, nullptr,               0,   kNoBrowser,                kKdeDesktop,         kOwn,                     MakeKde},
  {kSystem,  SourceId::kSystemSettings,   "environment", 0, nullptr,               0,   kNoBrowser,                kAnyDesktop,         kOwn,                     MakeEnvironment},
  {kSystem,  SourceId::kSystemSettings,   "sysconfig",   0, nullptr,               0,   kNoBrowser,                kAnyDesktop,         kOwn,                     MakeSysconfig},
};
// clang-format on

// Diagnostics nobody listens to, for listings.
class Quiet : public Diagnostics {
 public:
  bool Enabled() const override { return false; }
  // Drops the text by itself, so a caller that writes a line without asking Enabled() first stays
  // silent too.
  void Line(const char*, int) override {}
};

// Joins the state and the reason into one text: a probe that gives {false, "no
// /etc/sysconfig/proxy"} is listed as "absent (no /etc/sysconfig/proxy)".
SourceListing Presence(ProxySource& source, SourceServices& services) {
  const SourcePresence presence = source.Probe(services);
  return {source.Name(), std::string(presence.present ? "present" : "absent") + " (" + presence.why + ")"};
}

}  // namespace

// `count` is written unconditionally and must not be null. The rows are static, so the pointer
// stays valid and the caller frees nothing.
const SourceRow* SourceRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

const SourceRow& BrowserRow(SourceId id) {
  for (const SourceRow& row : kRows) {
    // The role has to be tested as well as the id, because the kSystem rows all carry
    // kSystemSettings too. Without it, the answer for that id would depend on the browser row
    // standing before them.
    if (row.role == SourceRole::kBrowser && row.id == id) return row;
  }
  return kRows[0];
}

const SourceRow* RowForChoice(int choice) {
  // Zero is turned away before the loop because the kSystem rows hold 0 in this column; a plain
  // search for 0 would return the "gnome" row.
  if (choice == 0) return nullptr;
  for (const SourceRow& row : kRows) {
    if (row.choice == choice) return &row;
  }
  return nullptr;
}

const char* SourceWords(const SourceRow& row) {
  // "the system settings" reads "system settings" here, as it always has.
  return row.id == SourceId::kSystemSettings ? "system settings" : row.override_name;
}

const char* SystemReadingName(SystemReading reading) {
  // There is no default case, so a compiler that checks enum switches can point out a reading
  // added without a name. kSystem shares the empty string at the end.
  switch (reading) {
    case SystemReading::kChromium:
      return "chromium";
    case SystemReading::kFirefox:
      return "firefox";
    case SystemReading::kSystem:
      break;
  }
  return "";
}

std::unique_ptr<ProxySource> MakeProxySource(SourceId id, const SourceOptions& options) {
  // Only browser rows are reachable this way; the kSystem rows share one id and are made through
  // their own `make`. An unknown id gives the first row's source, and the caller owns the result.
  return BrowserRow(id).make(options);
}

SourceId DesktopDefaultSource(SourceServices& services) {
  const DesktopDefaultBrowser found =
      FindDesktopDefaultBrowser(services.environment, services.files, services.diagnostics);
  // kNone must become kOther before the search. The Windows-era rows hold kNone in
  // `desktop_browser`, so an unmapped kNone would pick Internet Explorer, the first row; kOther
  // picks the system settings row.
  const DesktopBrowser browser = found.browser == DesktopBrowser::kNone ? DesktopBrowser::kOther : found.browser;
  for (const SourceRow& row : kRows) {
    if (row.role != SourceRole::kBrowser || row.desktop_browser != browser) continue;
    services.diagnostics.Report("Default browser = %s", SourceWords(row));
    return row.id;
  }
  // Reached when the browser found has no row of its own, with the same outcome as kOther.
  services.diagnostics.Line("Default browser = system settings");
  return SourceId::kSystemSettings;
}

// The order of the result is fixed: the default browser, the desktop, the kSystem rows in table
// order, the system settings as a whole, then the browsers with their own reading. Sources are
// probed here, and none is asked for a proxy.
std::vector<SourceListing> ListDesktopSources(SourceServices& services) {
  Quiet quiet;
  // The caller's registry, environment, files and scripts are used, and only the diagnostics are
  // swapped. `quiet` is declared first so that it outlives these services.
  SourceServices silent{quiet, services.registry, services.environment, services.files, services.scripts};
  const DesktopDefaultBrowser found = FindDesktopDefaultBrowser(silent.environment, silent.files, quiet);
  std::vector<SourceListing> out;
  out.push_back(
      {"default browser", found.browser == DesktopBrowser::kNone
                              ? std::string("none named in any mimeapps.list")
                              : found.handler + " (" + DesktopBrowserName(found.browser) + ", " + found.file + ")"});
  // An unset variable and an empty one both end up as "", so both are listed as unset.
  const std::string desktop = silent.environment.Get("XDG_CURRENT_DESKTOP").value_or("");
  out.push_back({"desktop", desktop.empty() ? std::string("(XDG_CURRENT_DESKTOP unset)") : desktop});
  // Default options, so a keyfile or Firefox profile chosen by the caller plays no part in the
  // listing.
  const SourceOptions options;
  for (const SourceRow& row : kRows) {
    if (row.role == SourceRole::kSystem) out.push_back(Presence(*row.make(options), silent));
  }
  // Only the reason is shown, without the "present" or "absent" that Presence puts in front.
  out.push_back({"system settings", MakeSystem(options)->Probe(silent).why});
  for (const SourceRow& row : kRows) {
    // With the present table this keeps Firefox and Chromium; the Windows-era rows and the system
    // settings row have kSystem here and are skipped.
    if (row.role == SourceRole::kBrowser && row.reading != SystemReading::kSystem) {
      out.push_back(Presence(*row.make(options), silent));
    }
  }
  return out;
}

}  // namespace waypost
