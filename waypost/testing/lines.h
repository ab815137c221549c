// Text as lines, for comparing diagnostics and the debug pane's output.
//
//   SplitLines("a\r\nb\r\n")       -> {"a", "b"}
//   SplitLines("a\r\nb")           -> {"a", "b"}        a last line without its end counts
//   SplitLines("a\r\n\r\nb\r\n")   -> {"a", "", "b"}    an empty line is a line
//   SplitLines("a\nb\n", "\n")     -> {"a", "b"}
#ifndef WAYPOST_TESTING_LINES_H_
#define WAYPOST_TESTING_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace waypost::testing {

inline std::vector<std::string> SplitLines(std::string_view text, std::string_view end = "\r\n") {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = text.find(end, at);
    if (stop == std::string_view::npos) stop = text.size();
    lines.emplace_back(text.substr(at, stop - at));
    at = stop + end.size();
  }
  return lines;
}

// How many lines of `text` start with `prefix`.
inline int CountLinesStartingWith(std::string_view text, std::string_view prefix) {
  int n = 0;
  for (const std::string& line : SplitLines(text)) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_LINES_H_
