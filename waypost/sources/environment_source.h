// The proxy variables of the environment as the system settings without a
// browser: read as settings (desktop_settings.h) and decided by curl's
// reading (curl_reading.h), the one of command-line tools and libcurl
// programs. Chromium and Firefox read the same variables by their own rules
// (chromium_reading.h, firefox_reading.h).
#ifndef WAYPOST_SOURCES_ENVIRONMENT_SOURCE_H_
#define WAYPOST_SOURCES_ENVIRONMENT_SOURCE_H_

#include "waypost/core/proxy_source.h"

namespace waypost {

class EnvironmentProxySource : public ProxySource {
 public:
  const char* Name() const override { return "Environment"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
  SourcePresence Probe(SourceServices& services) override;
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_ENVIRONMENT_SOURCE_H_
