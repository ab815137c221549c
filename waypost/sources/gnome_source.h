// GNOME's proxy settings (org.gnome.system.proxy), read through GSettings so
// that whichever backend holds them answers: dconf on a desktop, the keyfile
// or memory backend elsewhere. The desktops that share GNOME's settings
// (Unity, Cinnamon, MATE, Pantheon, Budgie) are read the same way.
//
//   mode     answer
//   none     direct
//   manual   the http, https, ftp children (host, port) by the URL's scheme;
//            an https URL without https proxy takes the http one, as Firefox
//            does; use-same-proxy (true by default): ftp without its own
//            proxy takes the http one too; the socks child serves a scheme
//            left without proxy; ignore-hosts go direct
//   auto     the script at autoconfig-url (a URL, or a bare path:
//            '/etc/proxy.pac' is file:///etc/proxy.pac); without one,
//            auto-discovery (wpad.h)
// A machine without the schema has no GNOME settings (never an abort).
#ifndef WAYPOST_SOURCES_GNOME_SOURCE_H_
#define WAYPOST_SOURCES_GNOME_SOURCE_H_

#include <string>

#include "waypost/core/proxy_source.h"

namespace waypost {

class GnomeProxySource : public ProxySource {
 public:
  // `keyfile` empty: GSettings' default backend. Else the GSettings keyfile
  // to read (the layout GSETTINGS_BACKEND=keyfile writes), for tests and
  // examples that need one process to read several settings.
  explicit GnomeProxySource(std::string keyfile = {}) : m_keyfile(std::move(keyfile)) {}

  const char* Name() const override { return "GNOME"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
  SourcePresence Probe(SourceServices& services) override;

 private:
  std::string m_keyfile;
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_GNOME_SOURCE_H_
