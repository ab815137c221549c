// GNOME's and KDE's settings as the system settings read them when no
// browser is the default: the desktops' own meaning, the one GIO, KIO and
// libproxy programs see (gnome_source.h and kde_source.h have the tables).
// Chromium and Firefox read the same settings by their own rules
// (chromium_reading.h, firefox_reading.h).
#ifndef WAYPOST_SOURCES_DESKTOP_READING_H_
#define WAYPOST_SOURCES_DESKTOP_READING_H_

#include <string_view>
#include <vector>

#include "waypost/core/decision.h"
#include "waypost/sources/desktop_settings.h"

namespace waypost::sources {

Decision ReadGnomeAsDesktop(const GnomeSettings& settings);

// `environment` holds the variables ProxyType=4 names.
Decision ReadKdeAsDesktop(const KdeSettings& settings, const EnvironmentSettings& environment);

// An exception list as the desktops write it (no_proxy.h has the forms):
// one entry each, or entries apart by commas and blanks within one.
BypassRules DesktopBypassRules(const std::vector<std::string>& entries);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_DESKTOP_READING_H_
