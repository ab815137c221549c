// The block behind a Text, for the library's own code and tests.
#ifndef WAYPOST_UTIL_TEXT_REP_H_
#define WAYPOST_UTIL_TEXT_REP_H_

#include <cstdint>

#include "waypost/util/text.h"

struct TextRep {
  int32_t capacity;  // bytes for characters, terminator included
  int32_t refs;      // sharing Text objects (+1 for the empty representation)
  int32_t length;    // characters before the terminator, or -1: not measured
};

// Test-only view of a Text's representation.
struct TextTestAccess {
  static TextRep* Rep(const Text& text) { return reinterpret_cast<TextRep*>(text.m_chars) - 1; }
  static const TextRep* EmptyRep();
};

#endif  // WAYPOST_UTIL_TEXT_REP_H_
