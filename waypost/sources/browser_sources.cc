// Firefox and Chromium/Chrome as configuration sources (see the header). The
// readers say what the browser's settings mean; this file only hands the
// decision to the step that answers it, and reports each step.
#include "waypost/sources/browser_sources.h"

#include <optional>

#include "waypost/core/proxy_entry.h"
#include "waypost/sources/bypass_rules.h"
#include "waypost/sources/default_browser.h"
#include "waypost/sources/firefox_decision.h"
#include "waypost/sources/firefox_prefs.h"
#include "waypost/sources/firefox_profile.h"
#include "waypost/sources/resolver.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

constexpr const char kFirefox[] = "DetectFirefoxSettings";
constexpr const char kChrome[] = "DetectChromeSettings";

// Diagnostics nobody listens to: the default browser's lookup was already
// narrated when the detector chose this source.
class Quiet : public Diagnostics {
 public:
  bool Enabled() const override { return false; }
  void Line(const char*, int) override {}
};

// The desktop entry that picks among Firefox's profile roots (Snap, Flatpak,
// native): the one given at construction, else the desktop's default browser.
std::string DesktopEntry(const std::string& given, SourceServices& services) {
  if (!given.empty()) return given;
  Quiet quiet;
  return FindDesktopDefaultBrowser(services.environment, services.files, quiet).handler;
}

// Which browser's policy folders count: Chrome reads only /etc/opt/chrome,
// Chromium only /etc/chromium. Without a default browser that says which,
// both are read.
ChromeFlavor FlavorOf(const std::string& desktopEntry) {
  for (const char* prefix : {"google-chrome", "com.google.chrome"}) {
    if (StartsWithNoCase(desktopEntry, prefix)) return ChromeFlavor::kChrome;
  }
  for (const char* prefix : {"chromium", "org.chromium.chromium"}) {
    if (StartsWithNoCase(desktopEntry, prefix)) return ChromeFlavor::kChromium;
  }
  return ChromeFlavor::kEither;
}

const char* FlavorName(ChromeFlavor flavor) {
  switch (flavor) {
    case ChromeFlavor::kChrome:
      return "Chrome's";
    case ChromeFlavor::kChromium:
      return "Chromium's";
    case ChromeFlavor::kEither:
      break;
  }
  return "Chromium's and Chrome's";
}

}  // namespace

ProxyAnswer AnswerBrowserDecision(const char* who, const Decision& decision, const BrowserFallbacks& fallbacks,
                                  const ProxyRequest& request, SourceServices& services) {
  if (decision.kind != Decision::Kind::kDiscovery && decision.kind != Decision::Kind::kSystem) {
    return ResolveDecision(who, decision, request, services);
  }
  // The browser hands over to WPAD or the system settings, after its own
  // bypass rules.
  Diagnostics& diagnostics = services.diagnostics;
  diagnostics.Report("%s: %s", who, decision.why.c_str());
  if (std::optional<ProxyAnswer> bypassed = ApplyBypass(who, decision, request, services)) {
    bypassed->decision = decision;
    return *bypassed;
  }
  if (decision.kind == Decision::Kind::kDiscovery) {
    if (!fallbacks.wpad) {
      diagnostics.Report("%s: no auto-detection here: undetermined", who);
      return ProxyAnswer::Undetermined();
    }
    ProxyAnswer answer = fallbacks.wpad(who, request, services);
    answer.decision = decision;
    return answer;
  }
  if (!fallbacks.system) {
    diagnostics.Report("%s: no system settings source here: undetermined", who);
    return ProxyAnswer::Undetermined();
  }
  diagnostics.Report("%s: asking the %s", who, fallbacks.system->Name());
  return fallbacks.system->Detect(request, services);
}

ProxyAnswer FirefoxSource::Detect(const ProxyRequest& request, SourceServices& services) {
  const std::optional<FirefoxProfile> profile = LocateFirefoxProfile(
      services.environment, services.files, services.diagnostics, DesktopEntry(m_desktopEntry, services), m_profile);
  if (!profile) {
    // Firefox not started yet: its first start makes a profile with the
    // defaults, and the default on Linux is the system settings.
    return AnswerBrowserDecision(kFirefox,
                                 Decision::System("no Firefox profile: Firefox's defaults, the system settings"),
                                 m_fallbacks, request, services);
  }
  const FirefoxProxySettings settings =
      ReadFirefoxProxySettings(*profile, services.environment, services.files, services.diagnostics);
  return AnswerBrowserDecision(kFirefox, DecideFirefox(settings), m_fallbacks, request, services);
}

SourcePresence FirefoxSource::Probe(SourceServices& services) {
  SourcePresence presence;
  const std::optional<FirefoxProfile> profile = LocateFirefoxProfile(
      services.environment, services.files, services.diagnostics, DesktopEntry(m_desktopEntry, services), m_profile);
  presence.present = profile.has_value();
  presence.why = profile ? "profile " + profile->folder : "no Firefox profile found";
  return presence;
}

ChromeFlavor ChromeSource::Flavor(SourceServices& services) const {
  if (m_flavor != ChromeFlavor::kEither) return m_flavor;
  const std::string entry = DesktopEntry("", services);
  const ChromeFlavor flavor = FlavorOf(entry);
  if (flavor != ChromeFlavor::kEither) {
    services.diagnostics.Report("%s: reading %s policy folders: the default browser is %s", kChrome, FlavorName(flavor),
                                entry.c_str());
  }
  return flavor;
}

ProxyAnswer ChromeSource::Detect(const ProxyRequest& request, SourceServices& services) {
  const ChromeProxyPolicy policy =
      ReadChromeProxyPolicy(Flavor(services), services.environment, services.files, services.diagnostics);
  return AnswerBrowserDecision(kChrome, DecideChrome(policy), m_fallbacks, request, services);
}

SourcePresence ChromeSource::Probe(SourceServices& services) {
  SourcePresence presence;
  const ChromeProxyPolicy policy =
      ReadChromeProxyPolicy(Flavor(services), services.environment, services.files, services.diagnostics);
  presence.present = policy.mode != ChromeProxyPolicy::Mode::kNotSet;
  presence.why = presence.present ? "proxy policy in " + policy.origin : "no proxy policy: the system settings decide";
  return presence;
}

}  // namespace waypost::sources
