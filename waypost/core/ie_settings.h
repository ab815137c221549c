// Internet Explorer's proxy settings as a configuration source (the rules,
// by example, open ie_settings.cc).
#ifndef WAYPOST_CORE_IE_SETTINGS_H_
#define WAYPOST_CORE_IE_SETTINGS_H_

#include "waypost/core/proxy_source.h"

namespace waypost {

class InternetExplorerSource : public ProxySource {
 public:
  const char* Name() const override { return "Internet Explorer"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
};

// A value below Internet Explorer's settings key (`subkey`), looked for in the
// user's settings, the machine's, the classes root and the current hardware
// profile, in that order; as ReadRegistryValue (registry_read.h) reads it.
char* ReadInternetSetting(const RegistrySource& registry, const char* subkey, const char* valueName,
                          unsigned int size, unsigned int* type);

// Whether ProxyOverride bypasses the proxy for `url`, with the line that says
// why.
bool IsBypassedIE(const char* url, SourceServices& services);

}  // namespace waypost

#endif  // WAYPOST_CORE_IE_SETTINGS_H_
