// The system's proxy settings: the desktop's own settings when the session
// is GNOME or KDE and they exist, else the environment. Chromium and
// Firefox read them by their own rules (SystemReading); without a browser:
//
//   XDG_CURRENT_DESKTOP contains                       read first
//   GNOME, Unity, Cinnamon, MATE, Pantheon, Budgie     GNOME (gnome_source.h)
//   KDE                                                KDE (kde_source.h)
//   anything else, or unset                            the environment only
// A desktop without its settings (no schema, no kioslaverc) leaves the
// answer to the environment (environment_source.h), and an environment
// without proxy variables to the next present source of the table.
#ifndef WAYPOST_SOURCES_SYSTEM_SETTINGS_H_
#define WAYPOST_SOURCES_SYSTEM_SETTINGS_H_

#include <memory>
#include <string>
#include <vector>

#include "waypost/core/proxy_source.h"
#include "waypost/sources/desktop_settings.h"
#include "waypost/sources/system_reading.h"

namespace waypost {

class Environment;

using sources::DesktopFamily;
using sources::SystemReading;

// The session's desktop family from XDG_CURRENT_DESKTOP (':'-separated,
// compared without case).
DesktopFamily DesktopFromEnvironment(const Environment& env);

struct SourceRow;

// The system settings. Without a browser's reading: the first of the table's
// system sources (kSystem rows of sources/source_table.h, in table order)
// whose session matches and whose configuration is present; with none, the
// environment, which answers direct when nothing is set.
class SystemSettingsSource : public ProxySource {
 public:
  // `gnomeKeyfile`: see GnomeProxySource.
  explicit SystemSettingsSource(std::string gnomeKeyfile = {}, SystemReading reading = SystemReading::kSystem);
  explicit SystemSettingsSource(SystemReading reading) : SystemSettingsSource(std::string(), reading) {}
  ~SystemSettingsSource() override;

  const char* Name() const override { return "System settings"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
  // Present always (the environment can always answer); `why` names the
  // source that decides.
  SourcePresence Probe(SourceServices& services) override;

 private:
  struct Member {
    const SourceRow* row;
    std::unique_ptr<ProxySource> source;
  };
  // The source that decides without a browser's reading, with the line that
  // says why; never null.
  ProxySource& Choose(SourceServices& services, std::string* why);
  ProxyAnswer DetectAsBrowser(const ProxyRequest& request, SourceServices& services);

  std::string m_keyfile;
  SystemReading m_reading;
  std::vector<Member> m_members;
  ProxySource* m_environment = nullptr;
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_SYSTEM_SETTINGS_H_
