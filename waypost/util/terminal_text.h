// Text from outside (scripts, their answers and alerts, URLs, servers) on its
// way to a terminal: control characters would let it move the cursor, rewrite
// earlier lines, retitle the window or worse, so they are shown as escapes.
#ifndef WAYPOST_UTIL_TERMINAL_TEXT_H_
#define WAYPOST_UTIL_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace waypost {

enum class LineEnds {
  kKeep,    // "\n", "\r\n" (as "\n") and "\t" pass: multi-line diagnostics, a server's answer
  kEscape,  // every control character is escaped: one value on one line
};

// `text` with each control character written as \xNN:
//   "a\x1b[2Jb"   -> "a\\x1B[2Jb"        (ESC, C0 controls and DEL)
//   "a\xc2\x9bb"  -> "a\\xC2\\x9Bb"      (C1 controls in UTF-8: a terminal may read CSI)
//   "one\r\ntwo"  -> "one\ntwo" with kKeep, "one\\x0D\\x0Atwo" with kEscape
//   "lone\rcr"    -> "lone\\x0Dcr"       (a bare CR rewrites the line: always escaped)
//   "\\x1B"       -> "\\x1B"             (a backslash is kept as it is)
// Other bytes, valid UTF-8 or not, pass unchanged.
std::string EscapeControlCharacters(std::string_view text, LineEnds lineEnds);

}  // namespace waypost

#endif  // WAYPOST_UTIL_TERMINAL_TEXT_H_
