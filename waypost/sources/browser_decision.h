// What a browser's settings say for one URL, before anything is fetched or
// asked: a list to try, a script to run, WPAD, or "ask the system settings".
// Firefox's and Chromium's readers both end in one of these; their sources
// turn it into an answer through the script evaluator and the desktop's
// sources.
#ifndef WAYPOST_SOURCES_BROWSER_DECISION_H_
#define WAYPOST_SOURCES_BROWSER_DECISION_H_

#include <string>

#include "waypost/core/proxy_entry.h"

namespace waypost::sources {

struct BrowserDecision {
  enum class Kind {
    kEntries,       // `entries` in order ([DIRECT] for a direct connection)
    kScript,        // run the script at `script`
    kWpad,          // find the script by WPAD
    kSystem,        // the desktop's system settings decide
    kUndetermined,  // the settings name nothing usable (`why` says what)
  };
  Kind kind = Kind::kUndetermined;
  ProxyEntryList entries;
  std::string script;
  // A script that fails fails the request (Chromium's ProxyPacMandatory)
  // instead of connecting directly.
  bool script_mandatory = false;
  std::string why;  // one line for the diagnostics
};

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_BROWSER_DECISION_H_
