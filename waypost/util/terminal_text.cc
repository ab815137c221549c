// Escaping for terminals; see terminal_text.h. Kept free of every other part
// of the library: the command-line host compiles this file too.
#include "waypost/util/terminal_text.h"

namespace waypost {
namespace {

void AppendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text, LineEnds lineEnds) {
  // Nearly every text holds no byte the loop below treats apart (a control
  // character, DEL, or 0xC2 that may start a C1 control): its plain start is
  // copied at once. A batch of answers spent 1.6% of its instructions here.
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == 0xC2) break;
    ++i;
  }
  if (i == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.data(), i);
  const bool keep = lineEnds != LineEnds::kEscape;
  const bool keepLf = lineEnds == LineEnds::kKeep;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (keep && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\n';
      ++i;
    } else if ((keep && c == '\t') || (c == '\n' && (keepLf || (keep && i + 1 == text.size())))) {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendEscape(out, c);
      AppendEscape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool HasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string EscapeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      AppendEscape(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace waypost
