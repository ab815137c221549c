// The INI reader that stands in for the Windows profile-string call. Files
// come from a download, so nothing about their shape is trusted: lines of any
// length, a missing final line end, CR LF ends, a UTF-8 byte order mark and
// stray bytes are all read without harm.
#include "waypost/platform/ini_file.h"

#include "waypost/util/strings.h"

#include <fstream>

namespace waypost {
namespace {

std::string Cut(std::string_view s, size_t max_chars) { return std::string(s.substr(0, max_chars)); }

}  // namespace

std::string ReadIniString(const char* path, std::string_view section, std::string_view key,
                          std::string_view default_value, size_t max_chars) {
  if (path == nullptr) return Cut(default_value, max_chars);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Cut(default_value, max_chars);

  // 0: before the wanted section, 1: inside it, 2: past it.
  int state = 0;
  std::string line;
  bool first = true;
  while (state < 2 && std::getline(in, line)) {
    std::string_view text(line);
    if (first && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    first = false;
    text = TrimSpace(text);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      const size_t close = text.find(']');
      if (close == std::string_view::npos) continue;
      const bool wanted = EqualsNoCase(TrimSpace(text.substr(1, close - 1)), TrimSpace(section));
      if (state == 1) {
        state = 2;
      } else if (wanted) {
        state = 1;
      }
      continue;
    }
    if (state != 1) continue;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    if (!EqualsNoCase(TrimSpace(text.substr(0, equals)), TrimSpace(key))) continue;
    std::string_view value = TrimSpace(text.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return Cut(value, max_chars);
  }
  return Cut(default_value, max_chars);
}

}  // namespace waypost
