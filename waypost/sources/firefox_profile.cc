// Firefox's profile roots and its choice of the default profile (see the
// header). The install sections come first because that is what Firefox 67
// and later start with: a user who made another profile the "default" in the
// profile manager still gets the install's own profile, which is where their
// proxy settings live.
#include "waypost/sources/firefox_profile.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "waypost/core/proxy_source.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

// profiles.ini of a few hundred profiles is a few dozen kilobytes.
constexpr size_t kMaxIniBytes = 1 << 20;

std::string_view Trim(std::string_view text) { return TrimChars(text, " \t\r"); }

std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool IsProfileSection(const std::string& name) {
  return name.size() > 7 && name.compare(0, 7, "Profile") == 0 &&
         std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct ProfileEntry {
  std::string section;
  std::string name;
  std::string path;  // as written
  std::string folder;
  bool isDefault = false;
};

std::string ProfileFolder(const std::string& root, const std::string& path, const std::string* isRelative) {
  const bool relative = isRelative != nullptr ? *isRelative != "0" : path.empty() || path.front() != '/';
  return relative ? Join(root, path) : path;
}

// The profiles by the names an install may give them: as written in their
// Path, or (rarely, by hand) as the folder itself. The first profile of a
// name wins, in file order.
class ProfileIndex {
 public:
  explicit ProfileIndex(const std::vector<ProfileEntry>& profiles) {
    for (const ProfileEntry& p : profiles) m_byPath.emplace(p.path, &p);
    for (const ProfileEntry& p : profiles) m_byFolder.emplace(p.folder, &p);
  }

  const ProfileEntry* Find(const std::string& value) const {
    const auto path = m_byPath.find(value);
    const auto folder = m_byFolder.find(value);
    const ProfileEntry* byPath = path != m_byPath.end() ? path->second : nullptr;
    const ProfileEntry* byFolder = folder != m_byFolder.end() ? folder->second : nullptr;
    if (byPath == nullptr || byFolder == nullptr) return byPath != nullptr ? byPath : byFolder;
    return byPath < byFolder ? byPath : byFolder;  // the earlier in the file
  }

 private:
  std::unordered_map<std::string, const ProfileEntry*> m_byPath;
  std::unordered_map<std::string, const ProfileEntry*> m_byFolder;
};

std::optional<std::string> FromInstalls(const std::vector<MozIniSection>& sections, bool prefixed,
                                        const std::string& file, const std::vector<ProfileEntry>& profiles,
                                        Diagnostics& diagnostics) {
  std::vector<const MozIniSection*> installs;
  for (const MozIniSection& s : sections) {
    if (prefixed ? s.name.size() > 7 && s.name.compare(0, 7, "Install") == 0 : s.Get("Default") != nullptr) {
      installs.push_back(&s);
    }
  }
  // Locked installs first, file order otherwise.
  std::stable_sort(installs.begin(), installs.end(), [](const MozIniSection* a, const MozIniSection* b) {
    const std::string* la = a->Get("Locked");
    const std::string* lb = b->Get("Locked");
    return (la != nullptr && *la == "1") && !(lb != nullptr && *lb == "1");
  });
  const ProfileIndex index(profiles);
  for (const MozIniSection* install : installs) {
    const std::string* value = install->Get("Default");
    const std::string* locked = install->Get("Locked");
    const bool isLocked = locked != nullptr && *locked == "1";
    if (value == nullptr || value->empty()) {
      diagnostics.Report("FirefoxProfile: %s [%s] names no Default profile", file.c_str(), install->name.c_str());
      continue;
    }
    const ProfileEntry* profile = index.Find(*value);
    if (profile == nullptr) {
      diagnostics.Report("FirefoxProfile: %s [%s] Default=%s names no profile of profiles.ini, skipped", file.c_str(),
                         install->name.c_str(), value->c_str());
      continue;
    }
    diagnostics.Report("FirefoxProfile: using the default profile of install [%s]%s in %s: %s", install->name.c_str(),
                       isLocked ? " (Locked=1)" : "", file.c_str(), profile->folder.c_str());
    if (installs.size() > 1) {
      diagnostics.Report("FirefoxProfile: %zu installs are listed; the first %s one is taken", installs.size(),
                         isLocked ? "locked" : "listed");
    }
    return profile->folder;
  }
  return std::nullopt;
}

}  // namespace

const char* FirefoxInstallName(FirefoxInstall install) {
  switch (install) {
    case FirefoxInstall::kSnap:
      return "snap";
    case FirefoxInstall::kFlatpak:
      return "flatpak";
    case FirefoxInstall::kNative:
      break;
  }
  return "native";
}

const std::string* MozIniSection::Get(std::string_view key) const {
  for (const auto& [k, v] : values) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::vector<MozIniSection> ParseMozIni(std::string_view text) {
  std::vector<MozIniSection> sections;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Sections by name and each section's keys, so that a file of many
  // sections or keys costs one pass, not one search of the others a line.
  std::unordered_map<std::string, size_t> sectionIndex;
  std::vector<std::unordered_set<std::string>> keysSeen;
  MozIniSection* current = nullptr;
  std::unordered_set<std::string>* currentKeys = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) {
        current = nullptr;  // a broken header: its keys belong to no section
        continue;
      }
      std::string name(line.substr(1, close - 1));
      const auto [found, added] = sectionIndex.emplace(name, sections.size());
      if (added) {
        sections.push_back(MozIniSection{std::move(name), {}});
        keysSeen.emplace_back();
      }
      current = &sections[found->second];
      currentKeys = &keysSeen[found->second];
      continue;
    }
    const size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    std::string key(Trim(line.substr(0, equals)));
    if (key.empty() || !currentKeys->insert(key).second) continue;
    current->values.emplace_back(std::move(key), std::string(Trim(line.substr(equals + 1))));
  }
  return sections;
}

std::vector<FirefoxRoot> FindFirefoxRoots(const Environment& env, const FileSystem& files) {
  std::vector<FirefoxRoot> roots;
  const std::string home = env.Get("HOME").value_or("");
  if (home.empty()) return roots;
  // Firefox keeps the legacy folder while it exists and moves to the XDG one
  // only for users who never had it.
  const std::string legacy = Join(home, ".mozilla/firefox");
  std::string native = legacy;
  if (!files.IsFolder(legacy)) {
    std::string config = env.Get("XDG_CONFIG_HOME").value_or("");
    if (config.empty() || config.front() != '/') config = Join(home, ".config");
    native = Join(config, "mozilla/firefox");
  }
  const std::pair<FirefoxInstall, std::string> candidates[] = {
      {FirefoxInstall::kNative, native},
      {FirefoxInstall::kSnap, Join(home, "snap/firefox/common/.mozilla/firefox")},
      {FirefoxInstall::kFlatpak, Join(home, ".var/app/org.mozilla.firefox/.mozilla/firefox")},
  };
  for (const auto& [install, path] : candidates) {
    if (files.IsFolder(path)) roots.push_back(FirefoxRoot{install, path});
  }
  return roots;
}

std::optional<FirefoxRoot> ChooseFirefoxRoot(const std::vector<FirefoxRoot>& roots, std::string_view desktopEntry,
                                             Diagnostics& diagnostics) {
  if (roots.empty()) {
    diagnostics.Line("FirefoxProfile: no Firefox profile folder found");
    return std::nullopt;
  }
  for (const FirefoxRoot& root : roots) {
    diagnostics.Report("FirefoxProfile: found the %s root %s", FirefoxInstallName(root.install), root.path.c_str());
  }
  if (roots.size() == 1) return roots.front();
  FirefoxInstall wanted = FirefoxInstall::kNative;
  if (desktopEntry.rfind("firefox_firefox", 0) == 0) {
    wanted = FirefoxInstall::kSnap;
  } else if (desktopEntry.rfind("org.mozilla.firefox", 0) == 0) {
    wanted = FirefoxInstall::kFlatpak;
  }
  if (!desktopEntry.empty()) {
    for (const FirefoxRoot& root : roots) {
      if (root.install != wanted) continue;
      diagnostics.Report("FirefoxProfile: using the %s root: the default browser is %s",
                         FirefoxInstallName(root.install), std::string(desktopEntry).c_str());
      return root;
    }
  }
  diagnostics.Report("FirefoxProfile: using the %s root, the first found", FirefoxInstallName(roots.front().install));
  return roots.front();
}

std::optional<std::string> FindDefaultFirefoxProfile(const std::string& root, const FileSystem& files,
                                                     Diagnostics& diagnostics) {
  const std::string iniPath = Join(root, "profiles.ini");
  std::string problem;
  const std::optional<std::string> text = files.ReadFile(iniPath, kMaxIniBytes, &problem);
  if (!text) {
    diagnostics.Report("FirefoxProfile: cannot read %s: %s", iniPath.c_str(), problem.c_str());
    return std::nullopt;
  }
  const std::vector<MozIniSection> sections = ParseMozIni(*text);

  std::vector<ProfileEntry> profiles;
  for (const MozIniSection& s : sections) {
    if (!IsProfileSection(s.name)) continue;
    const std::string* path = s.Get("Path");
    if (path == nullptr || path->empty()) {
      diagnostics.Report("FirefoxProfile: [%s] of %s has no Path, skipped", s.name.c_str(), iniPath.c_str());
      continue;
    }
    ProfileEntry entry;
    entry.section = s.name;
    entry.name = s.Get("Name") != nullptr ? *s.Get("Name") : std::string();
    entry.path = *path;
    entry.folder = ProfileFolder(root, *path, s.Get("IsRelative"));
    entry.isDefault = s.Get("Default") != nullptr && *s.Get("Default") == "1";
    profiles.push_back(std::move(entry));
  }

  bool hasVersion = false;
  for (const MozIniSection& s : sections) {
    if (s.name == "General" && s.Get("Version") != nullptr) hasVersion = true;
  }
  if (hasVersion) {
    if (std::optional<std::string> folder = FromInstalls(sections, true, iniPath, profiles, diagnostics)) return folder;
  } else {
    // Firefox 67 and 68 kept the installs in a file of their own.
    const std::string installsPath = Join(root, "installs.ini");
    if (const std::optional<std::string> installs = files.ReadFile(installsPath, kMaxIniBytes, nullptr)) {
      if (std::optional<std::string> folder =
              FromInstalls(ParseMozIni(*installs), false, installsPath, profiles, diagnostics)) {
        return folder;
      }
    }
  }

  for (const ProfileEntry& p : profiles) {
    if (!p.isDefault) continue;
    diagnostics.Report("FirefoxProfile: using [%s] (Name=%s), marked Default=1: %s", p.section.c_str(), p.name.c_str(),
                       p.folder.c_str());
    return p.folder;
  }

  const ProfileEntry* only = nullptr;
  int count = 0;
  for (const ProfileEntry& p : profiles) {
    if (p.name == "dev-edition-default") continue;
    only = &p;
    ++count;
  }
  if (count == 1) {
    diagnostics.Report("FirefoxProfile: using [%s] (Name=%s), the only profile: %s", only->section.c_str(),
                       only->name.c_str(), only->folder.c_str());
    return only->folder;
  }
  diagnostics.Report("FirefoxProfile: %s names no default among %d profiles; choose one with --profile",
                     iniPath.c_str(), count);
  return std::nullopt;
}

std::optional<FirefoxProfile> LocateFirefoxProfile(const Environment& env, const FileSystem& files,
                                                   Diagnostics& diagnostics, std::string_view desktopEntry,
                                                   std::string_view chosen) {
  if (!chosen.empty()) {
    FirefoxProfile profile;
    profile.folder = std::string(chosen);
    if (profile.folder.find("/snap/firefox/") != std::string::npos) {
      profile.install = FirefoxInstall::kSnap;
    } else if (profile.folder.find("/.var/app/org.mozilla.firefox/") != std::string::npos) {
      profile.install = FirefoxInstall::kFlatpak;
    }
    diagnostics.Report("FirefoxProfile: using the profile chosen by hand: %s", profile.folder.c_str());
    return profile;
  }
  const std::optional<FirefoxRoot> root = ChooseFirefoxRoot(FindFirefoxRoots(env, files), desktopEntry, diagnostics);
  if (!root) return std::nullopt;
  std::optional<std::string> folder = FindDefaultFirefoxProfile(root->path, files, diagnostics);
  if (!folder) return std::nullopt;
  return FirefoxProfile{root->install, std::move(*folder)};
}

}  // namespace waypost::sources
