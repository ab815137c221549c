// The one table of configuration sources. Everything that makes, chooses,
// lists or names a source loops over these rows: GetProxy's dispatch and the
// dialog's override (SetBrowser), the system settings' order, `waypost
// sources`, `waypost detect --browser` and --json.
//
//   role      rows                                   chosen by
//   kBrowser  IE, Netscape, Mozilla (Windows era),   the registry's default browser (`registry_letter`),
//             Firefox, Chromium, System settings     else the desktop's (`desktop_browser`), or SetBrowser
//   kSystem   GNOME, KDE, the environment,           the system settings: the first row, in table order,
//             /etc/sysconfig/proxy                   whose `desktop` matches the session and whose
//                                                    configuration is present; else the environment
//
// Adding a source: its file pair (a ProxySource), one row here (the `make`
// function and the columns), its .cc in sources/CMakeLists.txt, its test.
#ifndef WAYPOST_SOURCES_SOURCE_TABLE_H_
#define WAYPOST_SOURCES_SOURCE_TABLE_H_

#include <memory>

#include "waypost/core/proxy_source.h"
#include "waypost/sources/default_browser.h"
#include "waypost/sources/system_settings.h"

namespace waypost {

enum class SourceRole { kBrowser, kSystem };

struct SourceRow {
  SourceRole role;
  SourceId id;      // kBrowser: the source's id; kSystem: kSystemSettings
  const char* key;  // the command line's name: "ie", "firefox", "gnome", "sysconfig"
  // SetBrowser's number and the dialog's override (1-6); 0 for none.
  int choice;
  // The override's words: "** Overriding default browser.  Using %s. **".
  const char* override_name;
  // kBrowser: the letter DetectDefaultBrowser gives for a Windows-era row
  // ('I', 'N', 'M'), else 0.
  char registry_letter;
  // kBrowser: the desktop default browser that picks this row.
  DesktopBrowser desktop_browser;
  // kSystem: the session whose settings these are; kOther: any session.
  DesktopFamily desktop;
  // kBrowser: whose reading of the system settings answers when the browser
  // hands over to them (Firefox type 5, Chromium without policy); kSystem:
  // the sources' own (curl's for the environment).
  SystemReading reading;
  std::unique_ptr<ProxySource> (*make)(const SourceOptions& options);
};

// Every row, in table order.
const SourceRow* SourceRows(size_t* count);

// The browser row of `id` (never null; an unknown id gets the first row).
const SourceRow& BrowserRow(SourceId id);
// The browser row SetBrowser's `choice` picks; null for 0 or an unknown one.
const SourceRow* RowForChoice(int choice);

// A browser row's words in "Default browser = %s" and in the structured
// result: "Internet Explorer", "Netscape", "Mozilla", "Firefox", "Chromium",
// "system settings".
const char* SourceWords(const SourceRow& row);

// A reading's name for listings and --json: "chromium", "firefox"; "" for
// the sources' own.
const char* SystemReadingName(SystemReading reading);

}  // namespace waypost

#endif  // WAYPOST_SOURCES_SOURCE_TABLE_H_
