// Netscape Navigator's proxy settings as a configuration source (the rules,
// by example, open netscape.cc).
#ifndef WAYPOST_BROWSERS_NETSCAPE_H_
#define WAYPOST_BROWSERS_NETSCAPE_H_

#include <string>

#include "waypost/core/proxy_source.h"

class CWaypost;

namespace waypost {

class NetscapeSource : public ProxySource {
 public:
  NetscapeSource() = default;
  ~NetscapeSource() override;
  NetscapeSource(const NetscapeSource&) = delete;
  NetscapeSource& operator=(const NetscapeSource&) = delete;

  const char* Name() const override { return "Netscape"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;

  // One preference of Navigator's prefs.js, located through the registry on
  // first use: 0 with a new array in *value (release with delete[]), or -1
  // with the line that says what was missing.
  int GetNetscapeSetting(const char* name, char** value, SourceServices& services);

  // What the last detection read (names as the rest of the library knows
  // them); null when absent. Kept until the next detection.
  std::string ns_prefs_path;  // Navigator's prefs.js, found once
  char* ns_proxy_type = nullptr;
  char* ns_proxy_host = nullptr;
  char* ns_proxy_port = nullptr;
  char* ns_proxy_autoconfig = nullptr;
};

// The detector's own Netscape source.
NetscapeSource& NetscapeOf(CWaypost& detector);

}  // namespace waypost

#endif  // WAYPOST_BROWSERS_NETSCAPE_H_
