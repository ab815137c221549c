#include "waypost/platform/utf16.h"

namespace waypost {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void Utf16ToUtf8::Unit(uint16_t unit) {
  if (m_high != 0) {
    if (IsLow(unit)) {
      AppendUtf8(m_out, 0x10000 + ((static_cast<uint32_t>(m_high) - 0xD800) << 10) + (unit - 0xDC00u));
      m_high = 0;
      return;
    }
    AppendUtf8(m_out, kReplacement);
    m_high = 0;
  }
  if (IsHigh(unit)) {
    m_high = unit;
  } else if (IsLow(unit)) {
    AppendUtf8(m_out, kReplacement);
  } else {
    AppendUtf8(m_out, unit);
  }
}

void Utf16ToUtf8::Byte(char byte) {
  Finish();
  m_out += byte;
}

void Utf16ToUtf8::Finish() {
  if (m_high == 0) return;
  AppendUtf8(m_out, kReplacement);
  m_high = 0;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2 + bytes.size() / 8);
  Utf16ToUtf8 writer(out);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    writer.Unit(
        static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  writer.Finish();
  return out;
}

}  // namespace waypost
