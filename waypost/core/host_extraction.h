// The exclusion test as the readers run it on a URL: the host a browser would
// connect to (the rules of CWaypost::ExtractHostname, see host_extraction.cc),
// matched by FindExclusion (bypass_list.h), and the line that says why:
//   "*.corp.lan", http://wiki.corp.lan/  -> true, "Proxy bypassed because server
//                                           matches exclusion list: '.corp.lan'"
//   "<local>",    http://intranet/       -> true, "Proxy bypassed because server
//                                           is local address (browser config)."
//   "<local>",    http://www.example/    -> false, no line
#ifndef WAYPOST_CORE_HOST_EXTRACTION_H_
#define WAYPOST_CORE_HOST_EXTRACTION_H_

#include <string_view>

namespace waypost {

class Diagnostics;

// False for a null `url`.
bool IsInExclusionList(const char* url, std::string_view list, Diagnostics& diagnostics);

}  // namespace waypost

#endif  // WAYPOST_CORE_HOST_EXTRACTION_H_
