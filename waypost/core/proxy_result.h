// One detection's structured result: what every front end renders (the
// command line's text and --json, the C API, the GIO module). Nothing reads
// the diagnostics to learn any of this.
//
//   source       the configuration source that decided ("Internet Explorer",
//                "Firefox", "System settings") and its command-line name
//   reading      the browser's reading applied to the system settings
//                ("chromium", "firefox"; "" when none applied)
//   decision     what the settings said (absent where the source answers
//                itself: the Windows-era readers)
//   entries      the ordered typed list for the URL
//   code         GetProxy's result: 1 answered, 0 undetermined, negative failure
//   host, port   what GetProxy hands out ("" and 0 for direct)
//   failure      GetProxyErrorCode's class and message for a negative code,
//                and the reason in one line when one is known
#ifndef WAYPOST_CORE_PROXY_RESULT_H_
#define WAYPOST_CORE_PROXY_RESULT_H_

#include <optional>
#include <string>
#include <vector>

#include "waypost/core/decision.h"
#include "waypost/core/proxy_entry.h"

namespace waypost {

struct ProxyResult {
  std::string url;
  std::string source;       // the source's name: "Internet Explorer", "Firefox", ...
  std::string source_key;   // its command-line name: "ie", "firefox", "system", ...
  bool overridden = false;  // the source was chosen by hand (SetBrowser), not found
  std::string reading;      // the system reading's name, "" when none applied
  std::optional<Decision> decision;
  ProxyEntryList entries;
  int code = 0;
  std::string host;
  int port = 0;
  std::string failure_message;  // "Failed to download configuration file (-2)"; "" unless code < 0
  std::string failure_reason;   // one line of why, "" when unknown
  // Where the browser does something `code` does not say (a failed script
  // it ignores): what it does, in one line; "" otherwise.
  std::string browser_note;
};

// What `waypost sources` lists, as data: the library builds it, the text and
// --json render it. Each entry is one source or fact ("GNOME", "default
// browser") and what it says ("present (...)"); `decides` names the source
// that answers.
struct SourceListing {
  std::string name;
  std::string says;
};
struct SourcesReport {
  std::vector<SourceListing> sources;
  std::string decides;
};

}  // namespace waypost

#endif  // WAYPOST_CORE_PROXY_RESULT_H_
