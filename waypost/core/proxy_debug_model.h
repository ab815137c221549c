// What a detector writes into the Proxy Debug Tool, without any toolkit type:
// the output pane's text and the test fields. The window class wraps it, and
// the command-line host and headless tests use it as it is.
#ifndef WAYPOST_CORE_PROXY_DEBUG_MODEL_H_
#define WAYPOST_CORE_PROXY_DEBUG_MODEL_H_

#include <string>

#include "waypost/export.h"

namespace waypost {

// Exported whole: the debug tool's window and hosts derive from it.
class WAYPOST_EXPORT ProxyDebugModel {
 public:
  ProxyDebugModel();
  virtual ~ProxyDebugModel();

  // Appends `line` and "\r\n" to the output, then lets the window show it.
  // The output keeps the newest kMaxOutputBytes or so: older lines go first,
  // and a line longer than a quarter of that is cut.
  void AppendOutput(const std::string& line);

  // A script that prints in a loop must not fill the host's memory.
  static constexpr size_t kMaxOutputBytes = size_t{4} << 20;

  std::string m_testUrl{"http://changeToServerName:443/proxyDebug"};
  std::string m_proxyServer;
  std::string m_proxyPort;
  // Everything the output pane shows: lines each ending in "\r\n".
  std::string m_output;

 protected:
  // Called after each appended line; the window refreshes its pane here.
  virtual void OnOutputAppended() {}
};

}  // namespace waypost

#endif  // WAYPOST_CORE_PROXY_DEBUG_MODEL_H_
