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

// An exception list as the desktops write it (GNOME's ignore-hosts one entry
// each, KDE's NoProxyFor one text; entries apart by commas or blanks):
//
//   entry                 matches                            does not match
//   *                     every host
//   example.com           example.com, www.example.com       nonexample.com
//   .example.com          example.com, www.example.com       nonexample.com
//   *.example.com         (the same as .example.com)
//   *.corp.*              a.corp.example (a pattern: '*' is any text)
//   example.com:8080      http://example.com:8080/           http://example.com/
//   192.168.1.10          http://192.168.1.10/               http://host.lan/ (names are not resolved)
//   10.0.0.0/8            http://10.1.2.3/
//   ::1, [::1]            http://[::1]/
//   2001:db8::/32         http://[2001:db8:5::1]/
// Names compare without case, a trailing dot ignored; an entry that is none
// of these (a bad CIDR block) is skipped.
BypassRules DesktopBypassRules(const std::vector<std::string>& entries);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_DESKTOP_READING_H_
