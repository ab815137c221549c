// A forgiving key-file reader: what it cannot read, it skips.
#include "waypost/sources/key_file.h"

namespace waypost {

namespace {

// Returns a view into the caller's text, without copying. A '\r' goes only at the end, where
// splitting a CRLF file at '\n' leaves it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// KDE's markers after a name: "[$e]" (expand variables), "[$i]" (immutable),
// several in one ("[$ie]") or one after another. `flags` gets their letters.
std::string_view DropKdeMarkers(std::string_view key, std::string* flags) {
  // Four characters is the shortest marker, "[$i]". Markers come off from the end, so
  // "URL[$i][$e]" leaves "URL" and flags "ei"; callers look for a letter, not an order. A name
  // like "Name[de]" has no "[$" and stays whole.
  while (key.size() >= 4 && key.back() == ']') {
    const size_t open = key.rfind("[$");
    if (open == std::string_view::npos) break;
    flags->append(key.substr(open + 2, key.size() - open - 3));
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
  // Null before the first header and after one without a ']'; entries met meanwhile are dropped.
  Group* group = nullptr;
  bool beforeAnyGroup = true;
  size_t start = 0;
  // With "<=", the last line is read even without a newline after it; start then passes the size
  // and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // Only before the first group does a bare "[$i]" lock the file; later it would open a group
      // named "$i".
      if (beforeAnyGroup && line == "[$i]") {
        file.m_locked = true;
        continue;
      }
      beforeAnyGroup = false;
      const size_t close = line.find(']');
      if (close == std::string_view::npos) {
        group = nullptr;
        continue;
      }
      // A repeated header continues the same group, and a header without entries still counts for
      // HasGroup.
      group = &file.m_groups[std::string(line.substr(1, close - 1))];
      std::string flags;
      DropKdeMarkers(line.substr(close + 1), &flags);
      if (flags.find('i') != std::string::npos) group->locked = true;
      continue;
    }
    // The first '=' splits the line, so a value may contain others.
    const size_t equals = line.find('=');
    if (group == nullptr || equals == std::string_view::npos) continue;
    std::string flags;
    const std::string_view key = DropKdeMarkers(Trim(line.substr(0, equals)), &flags);
    if (key.empty()) continue;
    // A key given twice keeps its last value and that line's markers.
    Entry& entry = group->entries[std::string(key)];
    entry.value = std::string(Trim(line.substr(equals + 1)));
    entry.locked = flags.find('i') != std::string::npos;
    entry.expands = flags.find('e') != std::string::npos;
  }
  return file;
}

// A key written as "key=" gives an empty string; only a missing key or group gives nothing.
std::optional<std::string> KeyFile::Get(std::string_view group, std::string_view key) const {
  const auto g = m_groups.find(group);
  if (g == m_groups.end()) return std::nullopt;
  const auto k = g->second.entries.find(key);
  if (k == g->second.entries.end()) return std::nullopt;
  return k->second.value;
}

bool KeyFile::HasGroup(std::string_view group) const { return m_groups.find(group) != m_groups.end(); }

bool KeyFile::Expands(std::string_view group, std::string_view key) const {
  const auto g = m_groups.find(group);
  if (g == m_groups.end()) return false;
  const auto k = g->second.entries.find(key);
  return k != g->second.entries.end() && k->second.expands;
}

bool KeyFile::Locked(std::string_view group, std::string_view key) const {
  if (m_locked) return true;
  const auto g = m_groups.find(group);
  if (g == m_groups.end()) return false;
  if (g->second.locked) return true;
  const auto k = g->second.entries.find(key);
  return k != g->second.entries.end() && k->second.locked;
}

// This object is the lower file, and its locks decide what `higher` may change.
void KeyFile::Overlay(const KeyFile& higher) {
  for (const auto& [name, group] : higher.m_groups) {
    if (m_locked) break;
    Group& mine = m_groups[name];
    for (const auto& [key, entry] : group.entries) {
      if (Locked(name, key)) continue;
      // The entry brings its own flags, so a key locked in `higher` is guarded against the next
      // file laid on top.
      mine.entries[key] = entry;
    }
    // Taken over after the entries: set earlier, the lock would make Locked refuse the very keys
    // that came with it. The file's lock below waits for the same reason.
    if (!mine.locked) mine.locked = group.locked;
  }
  m_locked = m_locked || higher.m_locked;
}

}  // namespace waypost
