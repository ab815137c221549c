// The desktop's default web browser: the handler of x-scheme-handler/http
// (then https) in the [Default Applications] group of the mimeapps.list
// files, in the freedesktop order:
//
//   $XDG_CONFIG_HOME (else ~/.config)
//   $XDG_CONFIG_DIRS (else /etc/xdg)                          under WAYPOST_SYSROOT
//   $XDG_DATA_HOME/applications (else ~/.local/share/applications)
//   $XDG_DATA_DIRS/applications (else /usr/local/share, /usr/share)   under WAYPOST_SYSROOT
// In each folder "<desktop>-mimeapps.list" (each name of XDG_CURRENT_DESKTOP,
// lower case) comes before "mimeapps.list". The first file naming a handler
// decides; of a list "a.desktop;b.desktop;" the first counts.
//
//   handler                                            browser
//   firefox.desktop, firefox-esr.desktop,
//   firefox_firefox.desktop, org.mozilla.firefox.desktop    Firefox
//   chromium*.desktop, google-chrome*.desktop,
//   org.chromium.Chromium.desktop                           Chromium
//   anything else                                           another browser
//   none                                                    no default
#ifndef WAYPOST_SOURCES_DEFAULT_BROWSER_H_
#define WAYPOST_SOURCES_DEFAULT_BROWSER_H_

#include <string>

namespace waypost {

class Diagnostics;
class Environment;
class FileSystem;

enum class DesktopBrowser { kNone, kFirefox, kChromium, kOther };

struct DesktopDefaultBrowser {
  DesktopBrowser browser = DesktopBrowser::kNone;
  std::string handler;  // "firefox.desktop"; empty for kNone
  std::string file;     // the mimeapps.list that named it
};

// Looks the default browser up (see above), one diagnostics line per file
// that decides or is missing.
DesktopDefaultBrowser FindDesktopDefaultBrowser(const Environment& env, const FileSystem& files,
                                                Diagnostics& diagnostics);

// The browser a handler's name stands for (see the table above).
DesktopBrowser ClassifyBrowserHandler(const std::string& handler);

// "Firefox", "Chromium", "another browser", "none".
const char* DesktopBrowserName(DesktopBrowser browser);

}  // namespace waypost

#endif  // WAYPOST_SOURCES_DEFAULT_BROWSER_H_
