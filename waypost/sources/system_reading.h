// The system settings gathered for one consumer's reading: what each reading
// looks at, read once (resolver.h answers the decision).
#ifndef WAYPOST_SOURCES_SYSTEM_READING_H_
#define WAYPOST_SOURCES_SYSTEM_READING_H_

#include <string>

#include "waypost/core/decision.h"
#include "waypost/core/proxy_source.h"
#include "waypost/sources/desktop_settings.h"

namespace waypost::sources {

// Whose reading of the system settings answers: the desktops' own and curl's
// (no browser is the default), Chromium's (chromium_reading.h) or Firefox's
// "use system proxy settings" (firefox_reading.h).
enum class SystemReading { kSystem, kChromium, kFirefox };

// What `reading` looks at: GSettings where that consumer reads them
// (Firefox: always; Chromium: in a GNOME session), kioslaverc in a KDE
// session for Chromium, and the environment (with the variables KDE's
// ProxyType=4 names). `keyfile`: see GnomeProxySource. `who` starts the
// lines saying what was read.
DesktopSettings ReadDesktopSettings(SystemReading reading, const std::string& keyfile, SourceServices& services,
                                    const char* who);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_SYSTEM_READING_H_
