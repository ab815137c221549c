// The proxy variables of the environment, read with curl's conventions (what
// command-line tools and, without a desktop, Chromium follow):
//
//   variable          read as
//   http_proxy        lower case only: HTTP_PROXY can be set by a web
//                     server's "Proxy:" request header in CGI programs
//   https_proxy       lower case, else HTTPS_PROXY
//   ftp_proxy         lower case, else FTP_PROXY
//   all_proxy         lower case, else ALL_PROXY: when the scheme has none
//   no_proxy          lower case, else NO_PROXY (see no_proxy.h)
// An empty variable counts as unset. Nothing set: a direct connection.
// An https URL never takes http_proxy (curl's rule).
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
