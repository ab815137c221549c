// The desktop's and the browsers' setting readers on arbitrary input: the
// environment's no_proxy lists and proxy texts, KDE's key files, Firefox's
// preference files, no_proxies_on and policies.json, Chrome's ProxyServer,
// ProxyBypassList and policy files.
// Input: one byte that picks the reader, a URL up to the first line end, then
// the text the reader reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/core/proxy_source.h"
#include "waypost/core/request_url.h"
#include "waypost/sources/bypass_rules.h"
#include "waypost/sources/chrome_policy.h"
#include "waypost/sources/chromium_reading.h"
#include "waypost/sources/curl_reading.h"
#include "waypost/sources/desktop_reading.h"
#include "waypost/sources/firefox_prefs.h"
#include "waypost/sources/key_file.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/util/strings.h"

namespace {

class Silent : public waypost::Diagnostics {
 public:
  bool Enabled() const override { return true; }  // format every line: the formats are under test too
  void Line(const char*, int) override {}
};

// Every proxy a reader hands out has a host and a port a socket can take.
void CheckEntries(const waypost::ProxyEntryList& entries) {
  for (const waypost::ProxyEntry& entry : entries) {
    if (entry.kind == waypost::ProxyKind::kDirect) continue;
    if (entry.host.empty() || entry.port < 1 || entry.port > 65535) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t lineEnd = input.find('\n');
  const std::string_view url = input.substr(0, lineEnd);
  const std::string_view text = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  Silent diagnostics;

  switch (data[0] % 8) {
    case 0: {
      // Each consumer's reading of an exception list, matched once.
      const std::vector<std::string> entries{std::string(text)};
      const waypost::BypassRules lists[] = {
          waypost::sources::DesktopBypassRules(entries), waypost::sources::CurlBypassRules(text),
          waypost::sources::ChromiumBypassRules(entries, false), waypost::sources::ChromiumBypassRules(entries, true)};
      if (const std::optional<waypost::UrlTarget> target = waypost::SplitUrl(url)) {
        for (const waypost::BypassRules& list : lists) waypost::BypassesProxy(list, *target, nullptr);
      }
      break;
    }
    case 1: {
      std::string problem;
      if (const std::optional<waypost::ProxyEntry> entry = waypost::ParseProxyText(text, &problem)) {
        CheckEntries({*entry});
      }
      waypost::RedactCredentials(text);
      break;
    }
    case 2: {
      const waypost::KeyFile file = waypost::KeyFile::Parse(text);
      file.Get("Proxy Settings", "httpProxy");
      file.Get(url, text.substr(0, 16));
      break;
    }
    case 3: {
      waypost::sources::FirefoxPrefLayers layers;
      layers.AddPrefsFile(text, "prefs.js", diagnostics);
      layers.Resolve(diagnostics);
      break;
    }
    case 4: {
      waypost::sources::FirefoxPrefLayers layers;
      layers.AddPolicies(text, "policies.json", diagnostics);
      layers.Resolve(diagnostics);
      break;
    }
    case 5: {
      std::string why;
      if (const std::optional<waypost::UrlTarget> target = waypost::SplitUrl(url)) {
        waypost::BypassesProxy(waypost::sources::FirefoxBypassRules(text), *target, &why);
        waypost::BypassesProxy(waypost::sources::ChromiumBypassRules({std::string(text)}, false), *target, &why);
      }
      break;
    }
    case 6: {
      const waypost::sources::ChromeProxyRules rules = waypost::sources::ParseChromeProxyServer(text);
      if (const std::optional<waypost::UrlTarget> target = waypost::SplitUrl(url)) {
        CheckEntries(waypost::sources::ChromeManualRules(rules).ForScheme(target->scheme));
      }
      break;
    }
    case 7: {
      const waypost::sources::ChromeProxyPolicy policy = waypost::sources::ResolveChromeProxyPolicy(
          {{"/etc/chromium/policies/managed/a.json", "managed", std::string(text)}}, diagnostics);
      waypost::DescribeDecision(waypost::sources::DecideChrome(policy));
      break;
    }
  }
  return 0;
}
