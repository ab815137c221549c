#include "waypost/core/proxy_debug_model.h"

namespace waypost {

ProxyDebugModel::ProxyDebugModel() = default;
ProxyDebugModel::~ProxyDebugModel() = default;

namespace {

constexpr char kDroppedMark[] = "(earlier output dropped)\r\n";

// The start of the first whole character at or before `at` in UTF-8 `text`.
size_t CharacterStart(const std::string& text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

void ProxyDebugModel::AppendOutput(const std::string& line) {
  constexpr size_t kMaxLineBytes = kMaxOutputBytes / 4;
  if (line.size() > kMaxLineBytes) {
    m_output.append(line, 0, CharacterStart(line, kMaxLineBytes));
    m_output += "... (" + std::to_string(line.size()) + " bytes, cut)";
  } else {
    m_output += line;
  }
  m_output += "\r\n";
  if (m_output.size() > kMaxOutputBytes) {
    // Dropped a quarter at a time, at a line start, so that the window sets
    // its whole text again only once in a while.
    const size_t keep_from = m_output.size() - kMaxOutputBytes / 4 * 3;
    const size_t line_end = m_output.find("\r\n", keep_from);
    const size_t from = line_end == std::string::npos ? m_output.size() : line_end + 2;
    m_output = kDroppedMark + m_output.substr(from);
  }
  OnOutputAppended();
}

}  // namespace waypost
