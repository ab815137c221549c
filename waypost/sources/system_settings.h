// The system's proxy settings: the desktop's own settings when the session
// is GNOME or KDE and they exist, else the environment. Chromium and
// Firefox read them by their own rules (SystemReading); without a browser:
//
//   XDG_CURRENT_DESKTOP contains                       read first
//   GNOME, Unity, Cinnamon, MATE, Pantheon, Budgie     GNOME (gnome_source.h)
//   KDE                                                KDE (kde_source.h)
//   anything else, or unset                            the environment only
// A desktop without its settings (no schema, no kioslaverc) leaves the
// answer to the environment (environment_source.h).
#ifndef WAYPOST_SOURCES_SYSTEM_SETTINGS_H_
#define WAYPOST_SOURCES_SYSTEM_SETTINGS_H_

#include <string>

#include "waypost/core/proxy_source.h"
#include "waypost/sources/environment_source.h"
#include "waypost/sources/gnome_source.h"
#include "waypost/sources/kde_source.h"
#include "waypost/sources/system_reading.h"

namespace waypost {

class Environment;

using sources::SystemReading;

enum class DesktopKind { kOther, kGnome, kKde };

// The session's desktop family from XDG_CURRENT_DESKTOP (':'-separated,
// compared without case).
DesktopKind DesktopFromEnvironment(const Environment& env);

class SystemSettingsSource : public ProxySource {
 public:
  // `gnomeKeyfile`: see GnomeProxySource.
  explicit SystemSettingsSource(std::string gnomeKeyfile = {}, SystemReading reading = SystemReading::kSystem)
      : m_keyfile(gnomeKeyfile), m_gnome(std::move(gnomeKeyfile)), m_reading(reading) {}
  explicit SystemSettingsSource(SystemReading reading) : SystemSettingsSource(std::string(), reading) {}

  const char* Name() const override { return "System settings"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
  // Present always (the environment can always answer); `why` names the
  // source that decides.
  SourcePresence Probe(SourceServices& services) override;

  // The sources that decide here, in order, for listings: the desktop's (if
  // any) then the environment.
  ProxySource* DesktopSource(const Environment& env);
  ProxySource& EnvironmentSource() { return m_environment; }

 private:
  ProxyAnswer DetectAsBrowser(const ProxyRequest& request, SourceServices& services);

  std::string m_keyfile;
  GnomeProxySource m_gnome;
  KdeProxySource m_kde;
  EnvironmentProxySource m_environment;
  SystemReading m_reading;
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_SYSTEM_SETTINGS_H_
