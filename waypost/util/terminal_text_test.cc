#include "waypost/util/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using waypost::EscapeControlCharacters;
using waypost::LineEnds;

TEST(TerminalTextTest, EscapesWhatCouldDriveATerminal) {
  struct {
    const char* label;
    std::string text;
    std::string kept;       // LineEnds::kKeep
    std::string escaped;    // LineEnds::kEscape
    std::string crlf = {};  // LineEnds::kCrLf: as kept, unless given
  } cases[] = {
      {"plain", "PROXY p:1; DIRECT", "PROXY p:1; DIRECT", "PROXY p:1; DIRECT"},
      // A bare LF in a diagnostic would start a forged line of its own.
      {"bare LF", "x\nGetProxy done: proxy='forged.example'", "x\nGetProxy done: proxy='forged.example'",
       "x\\x0AGetProxy done: proxy='forged.example'", "x\\x0AGetProxy done: proxy='forged.example'"},
      {"clear screen", "a\x1b[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb"},
      {"window title", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07", "\\x1B]0;owned\\x07"},
      {"CRLF", "one\r\ntwo\n", "one\ntwo\n", "one\\x0D\\x0Atwo\\x0A"},
      {"LF inside", "one\ntwo", "one\ntwo", "one\\x0Atwo", "one\\x0Atwo"},
      {"bare CR", "ok\rFAIL", "ok\\x0DFAIL", "ok\\x0DFAIL"},
      {"CR at the end", "end\r", "end\\x0D", "end\\x0D"},
      {"tab", "a\tb", "a\tb", "a\\x09b"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F", "a\\x00b\\x7F"},
      {"C1 CSI in UTF-8",
       "a\xc2\x9b"
       "31mb",
       "a\\xC2\\x9B31mb", "a\\xC2\\x9B31mb"},
      {"C2 at the end", "a\xc2", "a\xc2", "a\xc2"},
      {"not C1: U+00A0", "a\xc2\xa0z", "a\xc2\xa0z", "a\xc2\xa0z"},
      {"other UTF-8", "gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
      {"invalid UTF-8 passes", "\xff\xfe", "\xff\xfe", "\xff\xfe"},
      {"backslash kept", "\\x1B", "\\x1B", "\\x1B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(EscapeControlCharacters(c.text, LineEnds::kKeep), c.kept);
    EXPECT_EQ(EscapeControlCharacters(c.text, LineEnds::kEscape), c.escaped);
    EXPECT_EQ(EscapeControlCharacters(c.text, LineEnds::kCrLf), c.crlf.empty() ? c.kept : c.crlf);
  }
}

TEST(TerminalTextTest, OutsideTextCannotEndADiagnosticLine) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"x\r\nGetProxy done: proxy='forged.example'", "x\\x0D\\x0AGetProxy done: proxy='forged.example'"},
      {"a\nb\rc", "a\\x0Ab\\x0Dc"},
      // Only the line ends: the terminal's escaping comes later, on output.
      {"tab\tesc\x1b", "tab\tesc\x1b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(waypost::EscapeLineEnds(c.text), c.escaped);
    EXPECT_EQ(waypost::HasLineEnd(c.text), c.text != c.escaped);
  }
}

}  // namespace
