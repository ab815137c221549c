// /etc/sysconfig/proxy, the machine-wide proxy file of SUSE and its kin
// (YaST writes it; the login scripts export it as the proxy variables). It
// is read under WAYPOST_SYSROOT, as a system source after the desktop and
// the environment: it answers only where neither gives settings.
//
//   key                  read as
//   PROXY_ENABLED        "yes" (any case) turns the rest on; anything else: direct
//   AUTOCONFIGURL_PROXY  a script URL, which wins over the proxies below
//   HTTP_PROXY           the http proxy (and ws), a proxy text (manual_proxies.h)
//   HTTPS_PROXY          the https proxy (and wss); an https URL never takes HTTP_PROXY
//   FTP_PROXY            the ftp proxy
//   NO_PROXY             hosts that go direct, as curl reads no_proxy (the login
//                        scripts hand it to curl and its kin): "*" every host,
//                        "corp.example" and ".corp.example" that domain,
//                        "10.0.0.0/8" IP literals in the block, "host:8080" that port
// Lines are shell assignments, NAME="value", NAME='value' or NAME=value; '#'
// starts a comment line; other lines are skipped.
//
//   PROXY_ENABLED="yes"  HTTP_PROXY="http://proxy.corp.example:3128"
//     -> manual http=[PROXY proxy.corp.example:3128]
//   PROXY_ENABLED="no"   HTTP_PROXY="..."                   -> direct
#ifndef WAYPOST_SOURCES_SYSCONFIG_SOURCE_H_
#define WAYPOST_SOURCES_SYSCONFIG_SOURCE_H_

#include <optional>
#include <string>
#include <string_view>

#include "waypost/core/decision.h"
#include "waypost/core/proxy_source.h"

namespace waypost {

// The file's values as written, without their quotes.
struct SysconfigSettings {
  std::string proxy_enabled;
  std::string http_proxy;
  std::string https_proxy;
  std::string ftp_proxy;
  std::string no_proxy;
  std::string autoconfig_url;
};

// The reader: the values of `text` (see above).
SysconfigSettings ParseSysconfig(std::string_view text);

// The reading: what the values say, before any URL (see above).
Decision DecideSysconfig(const SysconfigSettings& settings);

class SysconfigProxySource : public ProxySource {
 public:
  const char* Name() const override { return "/etc/sysconfig/proxy"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
  // Present when the file exists; `why` says whether PROXY_ENABLED is yes.
  SourcePresence Probe(SourceServices& services) override;
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_SYSCONFIG_SOURCE_H_
