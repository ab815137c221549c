// Firefox and Chromium/Chrome as configuration sources: each reads its
// browser's own settings (firefox_prefs.h, chrome_policy.h), decides as the
// browser does (DecideFirefox, DecideChrome: a core Decision, no URL), and
// lets the resolver (resolver.h) answer, bypass rules first.
//
//   the decision        the answer
//   direct, manual,     the resolver's
//   script, undetermined
//   discovery           the WPAD step given at construction
//   system              the system-settings source given at construction
// Without a WPAD step or a system source the answer is undetermined, with a
// line saying which was missing.
#ifndef WAYPOST_SOURCES_BROWSER_SOURCES_H_
#define WAYPOST_SOURCES_BROWSER_SOURCES_H_

#include <functional>
#include <memory>
#include <string>

#include "waypost/core/decision.h"
#include "waypost/core/proxy_source.h"
#include "waypost/sources/chrome_policy.h"

namespace waypost::sources {

// What a browser source hands over to: WPAD (`who` starts its lines) and the
// system settings.
struct BrowserFallbacks {
  std::function<ProxyAnswer(const char* who, const ProxyRequest&, SourceServices&)> wpad;
  std::shared_ptr<ProxySource> system;
};

class FirefoxSource : public ProxySource {
 public:
  // `profile`: a profile folder chosen by hand ("" finds the default one);
  // `desktopEntry`: the desktop's default browser entry, which picks among
  // several profile roots ("" when unknown).
  FirefoxSource(BrowserFallbacks fallbacks, std::string profile = {}, std::string desktopEntry = {})
      : m_fallbacks(std::move(fallbacks)), m_profile(std::move(profile)), m_desktopEntry(std::move(desktopEntry)) {}

  const char* Name() const override { return "Firefox"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
  // Present when a profile is found; `why` names it.
  SourcePresence Probe(SourceServices& services) override;

 private:
  BrowserFallbacks m_fallbacks;
  std::string m_profile;
  std::string m_desktopEntry;
};

class ChromeSource : public ProxySource {
 public:
  // kEither: the desktop's default browser picks the folders (a Chrome entry
  // Chrome's, a Chromium entry Chromium's); with neither, both are read.
  explicit ChromeSource(BrowserFallbacks fallbacks, ChromeFlavor flavor = ChromeFlavor::kEither)
      : m_fallbacks(std::move(fallbacks)), m_flavor(flavor) {}

  const char* Name() const override { return "Chromium"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
  // Present when a proxy policy applies; `why` names its file.
  SourcePresence Probe(SourceServices& services) override;

 private:
  ChromeFlavor Flavor(SourceServices& services) const;

  BrowserFallbacks m_fallbacks;
  ChromeFlavor m_flavor;
};

// The answer for a browser's decision (see the table above). `who` starts
// the lines.
ProxyAnswer AnswerBrowserDecision(const char* who, const Decision& decision, const BrowserFallbacks& fallbacks,
                                  const ProxyRequest& request, SourceServices& services);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_BROWSER_SOURCES_H_
