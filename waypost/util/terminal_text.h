// Text from outside (scripts, their answers and alerts, URLs, servers) on its
// way to a terminal: control characters would let it move the cursor, rewrite
// earlier lines, retitle the window or worse, so they are shown as escapes.
#ifndef WAYPOST_UTIL_TERMINAL_TEXT_H_
#define WAYPOST_UTIL_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace waypost {

enum class LineEnds {
  kKeep,    // "\n", "\r\n" (as "\n") and "\t" pass: a server's answer
  kCrLf,    // only "\r\n" (as "\n") and "\t" pass: the detector's diagnostics, whose own
            // multi-line ones end their lines so
  kEscape,  // every control character is escaped: one value on one line
};

// `text` with each control character written as \xNN:
//   "a\x1b[2Jb"   -> "a\\x1B[2Jb"        (ESC, C0 controls and DEL)
//   "a\xc2\x9bb"  -> "a\\xC2\\x9Bb"      (C1 controls in UTF-8: a terminal may read CSI)
//   "one\r\ntwo"  -> "one\ntwo" with kKeep, "one\\x0D\\x0Atwo" with kEscape
//   "lone\rcr"    -> "lone\\x0Dcr"       (a bare CR rewrites the line: always escaped)
//   "lone\nlf"    -> "lone\nlf" with kKeep, "lone\\x0Alf" with kCrLf (it would start a line
//                    of its own) and kEscape; kCrLf keeps a last LF, which starts nothing
//   "\\x1B"       -> "\\x1B"             (a backslash is kept as it is)
// Other bytes, valid UTF-8 or not, pass unchanged. The library ends the
// lines of its own multi-line diagnostics with "\r\n"; EscapeLineEnds keeps
// outside text from bringing one of those.
std::string EscapeControlCharacters(std::string_view text, LineEnds lineEnds);

// `text` with only CR and LF written as \x0D and \x0A, for outside text put
// into a diagnostic line: it cannot end the line early and forge the next.
//   "x\r\nGetProxy done: proxy='forged'" -> "x\\x0D\\x0AGetProxy done: proxy='forged'"
std::string EscapeLineEnds(std::string_view text);
// Whether `text` holds a CR or LF that EscapeLineEnds would rewrite.
bool HasLineEnd(std::string_view text);

}  // namespace waypost

#endif  // WAYPOST_UTIL_TERMINAL_TEXT_H_
