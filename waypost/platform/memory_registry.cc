#include "waypost/platform/memory_registry.h"

namespace waypost {
namespace {

// Key and value names compare without ASCII case, whatever the host's
// locale; this runs several times per detection, so no locale call.
char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldChar(c);
  return out;
}

std::string NameOf(const char* name) { return name == nullptr ? std::string() : Fold(name); }

}  // namespace

std::string MemoryRegistry::KeyOf(RegistryRoot root, std::string_view key) {
  std::string out = std::to_string(static_cast<int>(root));
  out.reserve(out.size() + 1 + key.size());
  out += '\\';
  // Drops leading, trailing and doubled backslashes so that "A\\B\" and
  // "a\b" name the same key.
  const size_t start = out.size();
  for (char c : key) {
    if (c == '\\' && (out.size() == start || out.back() == '\\')) continue;
    out += FoldChar(c);
  }
  while (out.size() > start && out.back() == '\\') out.pop_back();
  return out;
}

MemoryRegistry::Values& MemoryRegistry::OpenKey(RegistryRoot root, std::string_view key) {
  return m_keys[KeyOf(root, key)];
}

std::string MemoryRegistry::ValueName(const char* name) { return NameOf(name); }

void MemoryRegistry::CreateKey(RegistryRoot root, std::string_view key) { m_keys[KeyOf(root, key)]; }

void MemoryRegistry::Set(RegistryRoot root, std::string_view key, const char* name, RegistryValue value) {
  m_keys[KeyOf(root, key)][NameOf(name)] = std::move(value);
}

void MemoryRegistry::SetString(RegistryRoot root, std::string_view key, const char* name, std::string_view text) {
  RegistryValue value;
  value.type = kRegSz;
  value.data.assign(text);
  value.data.push_back('\0');
  Set(root, key, name, std::move(value));
}

void MemoryRegistry::SetDword(RegistryRoot root, std::string_view key, const char* name, uint32_t number) {
  RegistryValue value;
  value.type = kRegDword;
  for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
  Set(root, key, name, std::move(value));
}

void MemoryRegistry::DeleteValue(RegistryRoot root, std::string_view key, const char* name) {
  auto it = m_keys.find(KeyOf(root, key));
  if (it != m_keys.end()) it->second.erase(NameOf(name));
}

void MemoryRegistry::DeleteKey(RegistryRoot root, std::string_view key) {
  const std::string base = KeyOf(root, key);
  m_keys.erase(base);
  // The keys below share the prefix "base\\" and so form one run of the map:
  // erasing that run keeps a file full of deletions linear.
  const std::string below = base + "\\";
  auto first = m_keys.lower_bound(below);
  auto last = first;
  while (last != m_keys.end() && last->first.compare(0, below.size(), below) == 0) ++last;
  m_keys.erase(first, last);
}

std::optional<RegistryValue> MemoryRegistry::Read(RegistryRoot root, std::string_view key, const char* name) const {
  auto it = m_keys.find(KeyOf(root, key));
  if (it == m_keys.end()) return std::nullopt;
  auto value = it->second.find(NameOf(name));
  if (value == it->second.end()) return std::nullopt;
  return value->second;
}

bool MemoryRegistry::HasKey(RegistryRoot root, std::string_view key) const {
  const std::string base = KeyOf(root, key);
  if (m_keys.count(base) != 0) return true;
  // A key exists when some key below it does.
  auto it = m_keys.lower_bound(base + "\\");
  return it != m_keys.end() && it->first.compare(0, base.size() + 1, base + "\\") == 0;
}

}  // namespace waypost
