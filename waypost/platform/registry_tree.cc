// Windows' view of the registry over a plain store: the merged
// HKEY_CLASSES_ROOT, and symbolic-link keys followed as Windows follows them.
#include "waypost/platform/registry_tree.h"

#include "waypost/platform/utf16.h"
#include "waypost/util/strings.h"

namespace waypost {
namespace {

constexpr std::string_view kClasses = "Software\\Classes\\";
constexpr char kLinkValueName[] = "SymbolicLinkValue";
// Windows gives up on a chain of links long before this.
constexpr int kMaxLinkHops = 16;
// Real link targets are short NT paths (\Registry\Machine\System\ControlSet001);
// the bounds keep following a link cheap whatever a file holds.
constexpr size_t kMaxLinkTargetBytes = 2048;  // UTF-16LE
constexpr size_t kMaxResolvedKeyChars = 4096;

std::string ClassesKey(std::string_view key) {
  std::string out(kClasses);
  out += key;
  return out;
}

// The next path component of `path` at or after `*pos`, skipping empty ones.
std::string_view NextComponent(std::string_view path, size_t* pos) {
  while (*pos < path.size() && path[*pos] == '\\') ++*pos;
  const size_t start = *pos;
  while (*pos < path.size() && path[*pos] != '\\') ++*pos;
  return path.substr(start, *pos - start);
}

// "\Registry\Machine\System\ControlSet001" -> HKLM, "System\ControlSet001".
// A user hive (\Registry\User\<sid>\...) is taken as the current user's: the
// files hold one user only.
std::optional<std::pair<RegistryRoot, std::string>> ParseNtPath(std::string_view path) {
  size_t pos = 0;
  if (!EqualsNoCase(NextComponent(path, &pos), "Registry")) return std::nullopt;
  const std::string_view hive = NextComponent(path, &pos);
  RegistryRoot root;
  if (EqualsNoCase(hive, "Machine")) {
    root = RegistryRoot::kLocalMachine;
  } else if (EqualsNoCase(hive, "User")) {
    if (NextComponent(path, &pos).empty()) return std::nullopt;
    root = RegistryRoot::kCurrentUser;
  } else {
    return std::nullopt;
  }
  while (pos < path.size() && path[pos] == '\\') ++pos;
  return std::make_pair(root, std::string(path.substr(pos)));
}

}  // namespace

void RegistryTree::KeyWriter::Set(const std::string& name, RegistryValue value) {
  (*m_target)[MemoryRegistry::ValueName(name.c_str())] = std::move(value);
}

void RegistryTree::KeyWriter::Delete(const std::string& name) {
  const std::string folded = MemoryRegistry::ValueName(name.c_str());
  m_target->erase(folded);
  if (m_also != nullptr) m_also->erase(folded);
}

RegistryTree::KeyWriter RegistryTree::OpenKey(RegistryRoot root, std::string_view key) {
  KeyWriter writer;
  if (root != RegistryRoot::kClassesRoot) {
    writer.m_target = &m_values.OpenKey(root, key);
    return writer;
  }
  const std::string classes = ClassesKey(key);
  MemoryRegistry::Values& machine = m_values.OpenKey(RegistryRoot::kLocalMachine, classes);
  if (m_values.HasKey(RegistryRoot::kCurrentUser, classes)) {
    writer.m_target = &m_values.OpenKey(RegistryRoot::kCurrentUser, classes);
    writer.m_also = &machine;
  } else {
    writer.m_target = &machine;
  }
  return writer;
}

void RegistryTree::DeleteKey(RegistryRoot root, std::string_view key) {
  if (root == RegistryRoot::kClassesRoot) {
    const std::string classes = ClassesKey(key);
    for (RegistryRoot where : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
      m_values.DeleteKey(where, classes);
      m_links.DeleteKey(where, classes);
    }
    return;
  }
  m_values.DeleteKey(root, key);
  m_links.DeleteKey(root, key);
}

void RegistryTree::MarkLink(RegistryRoot root, std::string_view key) {
  if (root == RegistryRoot::kClassesRoot) {
    m_links.Set(RegistryRoot::kLocalMachine, ClassesKey(key), nullptr, RegistryValue{});
  } else {
    m_links.Set(root, key, nullptr, RegistryValue{});
  }
  m_hasLinks = true;
}

void RegistryTree::Clear() {
  m_values.Clear();
  m_links.Clear();
  m_hasLinks = false;
}

std::optional<std::pair<RegistryRoot, std::string>> RegistryTree::Resolve(RegistryRoot root,
                                                                          std::string_view key) const {
  if (!m_hasLinks || key.size() > kMaxResolvedKeyChars) return std::nullopt;
  std::string path(key);
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    bool followed = false;
    size_t pos = 0;
    while (pos < path.size()) {
      if (NextComponent(path, &pos).empty()) break;
      const std::string_view prefix(path.data(), pos);
      if (!m_links.Read(root, prefix, nullptr)) continue;
      const std::optional<RegistryValue> link = m_values.Read(root, prefix, kLinkValueName);
      if (!link || link->type != kRegLink || link->data.size() > kMaxLinkTargetBytes) continue;
      const auto target = ParseNtPath(Utf16LeToUtf8(link->data));
      if (!target) continue;
      root = target->first;
      path = target->second + path.substr(pos);
      if (path.size() > kMaxResolvedKeyChars) return std::nullopt;
      followed = true;
      break;
    }
    if (!followed) {
      if (hop == 0) return std::nullopt;  // the key as written, read already
      return std::make_pair(root, std::move(path));
    }
  }
  return std::nullopt;
}

// A key is read as it was written, and then through the links on its path.
// Windows would write through a link too; here a file that writes below a
// link's name (an export of CurrentControlSet over a Wine hive that links it)
// keeps its keys there, and they are found first.
std::optional<RegistryValue> RegistryTree::ReadResolved(RegistryRoot root, std::string_view key,
                                                        const char* name) const {
  if (auto value = m_values.Read(root, key, name)) return value;
  const auto resolved = Resolve(root, key);
  if (!resolved) return std::nullopt;
  return m_values.Read(resolved->first, resolved->second, name);
}

bool RegistryTree::HasKeyResolved(RegistryRoot root, std::string_view key) const {
  if (m_values.HasKey(root, key)) return true;
  const auto resolved = Resolve(root, key);
  return resolved && m_values.HasKey(resolved->first, resolved->second);
}

std::optional<RegistryValue> RegistryTree::Read(RegistryRoot root, std::string_view key, const char* name) const {
  if (root != RegistryRoot::kClassesRoot) return ReadResolved(root, key, name);
  const std::string classes = ClassesKey(key);
  if (auto value = ReadResolved(RegistryRoot::kCurrentUser, classes, name)) return value;
  return ReadResolved(RegistryRoot::kLocalMachine, classes, name);
}

bool RegistryTree::HasKey(RegistryRoot root, std::string_view key) const {
  if (root != RegistryRoot::kClassesRoot) return HasKeyResolved(root, key);
  const std::string classes = ClassesKey(key);
  return HasKeyResolved(RegistryRoot::kCurrentUser, classes) || HasKeyResolved(RegistryRoot::kLocalMachine, classes);
}

}  // namespace waypost
