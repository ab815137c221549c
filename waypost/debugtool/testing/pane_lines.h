// The output pane's text as lines, for tests.
#ifndef WAYPOST_DEBUGTOOL_TESTING_PANE_LINES_H_
#define WAYPOST_DEBUGTOOL_TESTING_PANE_LINES_H_

#include <string>
#include <vector>

namespace waypost::testing {

// The lines of the pane, each without its "\r\n"; a line written with its
// own "\r\n" is followed by an empty one.
inline std::vector<std::string> PaneLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < output.size()) {
    const size_t end = output.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(output.substr(at));
      break;
    }
    lines.push_back(output.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

inline int CountLinesStartingWith(const std::string& output, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : PaneLines(output)) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace waypost::testing

#endif  // WAYPOST_DEBUGTOOL_TESTING_PANE_LINES_H_
