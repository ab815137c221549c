// KDE's proxy settings: the [Proxy Settings] group of kioslaverc. The user's
// file is the first of these that has the group:
//
//   $XDG_CONFIG_HOME/kioslaverc (else ~/.config/kioslaverc)   Plasma 5 and 6
//   ~/.kde4/share/config/kioslaverc, ~/.kde/share/config/kioslaverc   KDE 4
//
// and it is read over the system's files, $XDG_CONFIG_DIRS/kioslaverc (else
// /etc/xdg, under WAYPOST_SYSROOT), key by key as KDE cascades them: a key
// the user's file lacks comes from below, and what an administrator locked
// with "[$i]" (a key, the group or the file) keeps the system's value. A value
// marked "[$e]" has its $NAME and ${NAME} taken from the environment.
//
//   ProxyType  answer
//   0          direct
//   1          manual: httpProxy, httpsProxy, ftpProxy, socksProxy (for the
//              rest); NoProxyFor, ReversedException (only the listed hosts
//              use the proxy)
//   2          the script at "Proxy Config Script" (a URL, or a bare path)
//   3          auto-discovery (wpad.h)
//   4          as 1, but each value names an environment variable that holds it
//   missing    direct (KDE's own default)
#ifndef WAYPOST_SOURCES_KDE_SOURCE_H_
#define WAYPOST_SOURCES_KDE_SOURCE_H_

#include <optional>
#include <string>

#include "waypost/core/proxy_source.h"

namespace waypost {

class KdeProxySource : public ProxySource {
 public:
  const char* Name() const override { return "KDE"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
  SourcePresence Probe(SourceServices& services) override;
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_KDE_SOURCE_H_
