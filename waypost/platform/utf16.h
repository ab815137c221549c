// UTF-16 to UTF-8. Windows keeps registry text in UTF-16LE: regedit's
// version-5 export files are written in it, and so are the string values that
// exports and Wine hives spell out as hex(N) bytes.
#ifndef WAYPOST_PLATFORM_UTF16_H_
#define WAYPOST_PLATFORM_UTF16_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace waypost {

// Builds UTF-8 from UTF-16 code units, pairing surrogates. An unpaired
// surrogate becomes U+FFFD, as Windows' own conversion does.
class Utf16ToUtf8 {
 public:
  explicit Utf16ToUtf8(std::string& out) : m_out(out) {}
  ~Utf16ToUtf8() { Finish(); }
  Utf16ToUtf8(const Utf16ToUtf8&) = delete;
  Utf16ToUtf8& operator=(const Utf16ToUtf8&) = delete;

  void Unit(uint16_t unit);
  // A byte that is UTF-8 already (text outside escapes); ends a pending
  // high surrogate.
  void Byte(char byte);
  // Writes a pending high surrogate out as U+FFFD.
  void Finish();

 private:
  std::string& m_out;
  uint16_t m_high{0};
};

// Appends the UTF-8 form of code point `c` (at most U+10FFFF).
void AppendUtf8(std::string& out, uint32_t c);

// Converts UTF-16LE bytes. An odd last byte is dropped.
//   "41 00 e9 00 00 00" -> "A\xc3\xa9\0"
std::string Utf16LeToUtf8(std::string_view bytes);

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_UTF16_H_
