// Internet Explorer's proxy settings as a configuration source (the rules,
// by example, open ie_settings.cc).
#ifndef WAYPOST_CORE_IE_SETTINGS_H_
#define WAYPOST_CORE_IE_SETTINGS_H_

#include <optional>

#include "waypost/core/proxy_source.h"

namespace waypost {

// Auto-discovery as a source sees it: the script's answer, or nothing when
// the network has no WPAD (the caller goes on with its other settings).
using WpadStep = std::optional<ProxyAnswer> (*)(const char* who, const ProxyRequest& request, SourceServices& services);

class InternetExplorerSource : public ProxySource {
 public:
  // `wpad` answers when "Automatically detect settings" is on; without it
  // that flag is not read.
  explicit InternetExplorerSource(WpadStep wpad = nullptr) : m_wpad(wpad) {}
  const char* Name() const override { return "Internet Explorer"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;

 private:
  WpadStep m_wpad;
};

// Whether "Automatically detect settings" is on: the flag 0x08 in byte 8 of
// Connections\DefaultConnectionSettings, the user's value, else the
// machine's.
bool IeAutoDetectOn(const RegistrySource& registry);

// A value below Internet Explorer's settings key (`subkey`), looked for in the
// user's settings, the machine's, the classes root and the current hardware
// profile, in that order; as ReadRegistryValue (registry_read.h) reads it.
char* ReadInternetSetting(const RegistrySource& registry, const char* subkey, const char* valueName, unsigned int size,
                          unsigned int* type);

// Whether ProxyOverride bypasses the proxy for `url`, with the line that says
// why.
bool IsBypassedIE(const char* url, SourceServices& services);

}  // namespace waypost

#endif  // WAYPOST_CORE_IE_SETTINGS_H_
