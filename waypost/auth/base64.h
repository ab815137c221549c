// Base64 (RFC 4648 section 4: standard alphabet, '=' padding, no line breaks)
// with a lenient decoder.
#ifndef WAYPOST_AUTH_BASE64_H_
#define WAYPOST_AUTH_BASE64_H_

#include "waypost/export.h"

// Writes the Base64 text of `length` bytes into `out` (4 * ceil(length / 3)
// characters plus a terminator) and returns the number of characters. A
// length whose text would not fit an int writes only the terminator and
// returns -1.
//   "abc" -> "YWJj" (4), "ab" -> "YWI=", "a" -> "YQ==", "" -> "" (0)
WAYPOST_EXPORT int Base64Encode(const unsigned char* data, unsigned int length, char* out);

// Decodes the Base64 text at the start of `text` (after leading blanks and
// tabs, up to the first character outside the alphabet) into `out`, storing at
// most `outSize` bytes. Returns the decoded length; when it is greater than
// `outSize`, the first `outSize` bytes of the data are stored.
//   "YWJj" -> "abc" (3), "YWI=" and "YWI" -> 2, "YW\r\nJj" -> 1
WAYPOST_EXPORT int Base64Decode(const char* text, unsigned char* out, int outSize);

#endif  // WAYPOST_AUTH_BASE64_H_
