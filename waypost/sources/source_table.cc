// The table of configuration sources: one row per SourceId (proxy_source.h).
// A new source adds its value there and its row here.
#include <memory>
#include <string>

#include "waypost/browsers/mozilla.h"
#include "waypost/browsers/netscape.h"
#include "waypost/core/ie_settings.h"
#include "waypost/core/proxy_source.h"
#include "waypost/platform/environment.h"
#include "waypost/sources/browser_sources.h"
#include "waypost/sources/default_browser.h"
#include "waypost/sources/system_settings.h"
#include "waypost/sources/wpad.h"

namespace waypost {

namespace {

// Where Firefox and Chromium hand over: auto-discovery and the system
// settings, as both browsers read them on Linux.
sources::BrowserFallbacks DesktopFallbacks(SystemReading reading) {
  return sources::BrowserFallbacks{DetectWpad, std::make_shared<SystemSettingsSource>(reading)};
}

}  // namespace

std::unique_ptr<ProxySource> MakeProxySource(SourceId id, const SourceOptions& options) {
  switch (id) {
    case SourceId::kInternetExplorer:
      return std::make_unique<InternetExplorerSource>(TryWpad);
    case SourceId::kNetscape:
      return std::make_unique<NetscapeSource>();
    case SourceId::kMozilla:
      return std::make_unique<MozillaSource>();
    case SourceId::kSystemSettings:
      return std::make_unique<SystemSettingsSource>();
    case SourceId::kFirefox:
      return std::make_unique<sources::FirefoxSource>(DesktopFallbacks(SystemReading::kFirefox), options.firefox_profile);
    case SourceId::kChromium:
      return std::make_unique<sources::ChromeSource>(DesktopFallbacks(SystemReading::kChromium));
  }
  // Every value has its row above; an unknown one answers nothing.
  return std::make_unique<InternetExplorerSource>();
}

namespace {

// Diagnostics nobody listens to, for listings.
class Quiet : public Diagnostics {
 public:
  bool Enabled() const override { return false; }
  void Line(const char*, int) override {}
};

}  // namespace

SourceId DesktopDefaultSource(SourceServices& services) {
  const DesktopDefaultBrowser found =
      FindDesktopDefaultBrowser(services.environment, services.files, services.diagnostics);
  switch (found.browser) {
    case DesktopBrowser::kFirefox:
      services.diagnostics.Line("Default browser = Firefox");
      return SourceId::kFirefox;
    case DesktopBrowser::kChromium:
      services.diagnostics.Line("Default browser = Chromium");
      return SourceId::kChromium;
    case DesktopBrowser::kOther:
    case DesktopBrowser::kNone:
      break;
  }
  services.diagnostics.Line("Default browser = system settings");
  return SourceId::kSystemSettings;
}

std::string DescribeDesktopSources(SourceServices& services) {
  Quiet quiet;
  SourceServices silent{quiet, services.registry, services.environment, services.files, services.scripts};
  const DesktopDefaultBrowser found = FindDesktopDefaultBrowser(silent.environment, silent.files, quiet);
  std::string out = "default browser: ";
  out += found.browser == DesktopBrowser::kNone
             ? std::string("none named in any mimeapps.list")
             : found.handler + " (" + DesktopBrowserName(found.browser) + ", " + found.file + ")";
  out += "\n";
  const std::string desktop = silent.environment.Get("XDG_CURRENT_DESKTOP").value_or("");
  out += "desktop: " + (desktop.empty() ? std::string("(XDG_CURRENT_DESKTOP unset)") : desktop) + "\n";
  GnomeProxySource gnome;
  KdeProxySource kde;
  EnvironmentProxySource environment;
  for (ProxySource* source : {static_cast<ProxySource*>(&gnome), static_cast<ProxySource*>(&kde),
                              static_cast<ProxySource*>(&environment)}) {
    const SourcePresence presence = source->Probe(silent);
    out += std::string(source->Name()) + ": " + (presence.present ? "present" : "absent") + " (" + presence.why +
           ")\n";
  }
  SystemSettingsSource system;
  out += "system settings: " + system.Probe(silent).why + "\n";
  sources::FirefoxSource firefox(DesktopFallbacks(SystemReading::kFirefox));
  sources::ChromeSource chrome(DesktopFallbacks(SystemReading::kChromium));
  for (ProxySource* source : {static_cast<ProxySource*>(&firefox), static_cast<ProxySource*>(&chrome)}) {
    const SourcePresence presence = source->Probe(silent);
    out += std::string(source->Name()) + ": " + (presence.present ? "present" : "absent") + " (" + presence.why +
           ")\n";
  }
  return out;
}

}  // namespace waypost
