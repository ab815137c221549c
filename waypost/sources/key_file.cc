// A forgiving key-file reader: what it cannot read, it skips.
#include "waypost/sources/key_file.h"

namespace waypost {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// KDE marks keys with "[$e]" (expand variables), "[$i]" (immutable) and the
// like; the key is the same key.
std::string_view DropKdeMarkers(std::string_view key) {
  while (key.size() >= 4 && key.back() == ']') {
    const size_t open = key.rfind("[$");
    if (open == std::string_view::npos) break;
    key = Trim(key.substr(0, open));
  }
  return key;
}

}  // namespace

KeyFile KeyFile::Parse(std::string_view text) {
  KeyFile file;
  // A UTF-8 byte order mark, as editors on other systems save the file; KDE
  // skips it too. Left in, it would hide the first group's header.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  std::map<std::string, std::string, std::less<>>* group = nullptr;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      group = close == std::string_view::npos ? nullptr : &file.m_groups[std::string(line.substr(1, close - 1))];
      continue;
    }
    const size_t equals = line.find('=');
    if (group == nullptr || equals == std::string_view::npos) continue;
    const std::string_view key = DropKdeMarkers(Trim(line.substr(0, equals)));
    if (key.empty()) continue;
    (*group)[std::string(key)] = std::string(Trim(line.substr(equals + 1)));
  }
  return file;
}

std::optional<std::string> KeyFile::Get(std::string_view group, std::string_view key) const {
  const auto g = m_groups.find(group);
  if (g == m_groups.end()) return std::nullopt;
  const auto k = g->second.find(key);
  if (k == g->second.end()) return std::nullopt;
  return k->second;
}

bool KeyFile::HasGroup(std::string_view group) const { return m_groups.find(group) != m_groups.end(); }

}  // namespace waypost
