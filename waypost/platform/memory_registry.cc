#include "waypost/platform/memory_registry.h"

#include <cctype>

namespace waypost {
namespace {

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Drops leading, trailing and doubled backslashes so that "A\\B\" and "a\b"
// name the same key.
std::string NormalizeKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return Fold(out);
}

std::string NameOf(const char* name) { return name == nullptr ? std::string() : Fold(name); }

}  // namespace

std::string MemoryRegistry::KeyOf(RegistryRoot root, std::string_view key) {
  return std::to_string(static_cast<int>(root)) + "\\" + NormalizeKey(key);
}

MemoryRegistry::Values& MemoryRegistry::OpenKey(RegistryRoot root, std::string_view key) {
  return m_keys[KeyOf(root, key)];
}

std::string MemoryRegistry::ValueName(const char* name) { return NameOf(name); }

void MemoryRegistry::CreateKey(RegistryRoot root, std::string_view key) { m_keys[KeyOf(root, key)]; }

void MemoryRegistry::Set(RegistryRoot root, std::string_view key, const char* name, RegistryValue value) {
  m_keys[KeyOf(root, key)][NameOf(name)] = std::move(value);
}

void MemoryRegistry::SetString(RegistryRoot root, std::string_view key, const char* name,
                               std::string_view text) {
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

std::optional<RegistryValue> MemoryRegistry::Read(RegistryRoot root, std::string_view key,
                                                  const char* name) const {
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
