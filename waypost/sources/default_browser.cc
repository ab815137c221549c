// mimeapps.list lookup. The files are small; they are read at every
// detection so that a change of default browser applies at once.
#include "waypost/sources/default_browser.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "waypost/core/proxy_source.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/sources/key_file.h"
#include "waypost/util/strings.h"

namespace waypost {

namespace {

constexpr const char kWho[] = "DetectDefaultBrowser";
// 1 MiB (1,048,576 bytes), the limit handed to ReadFile for each list.
constexpr size_t kMaxFileBytes = 1 << 20;

// Empty parts are dropped, so "a.desktop;;b.desktop;" gives two parts and ";" gives none. Callers
// can therefore use front() on any part.
std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator find returns npos, and min turns that into the text's end.
    // Otherwise end + 1 would wrap to 0 and the loop would start over for ever.
    const size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The folders, in order; system folders already under WAYPOST_SYSROOT.
std::vector<std::string> Folders(const Environment& env) {
  const std::string home = env.Get("HOME").value_or("");
  auto userDir = [&](const char* variable, const char* fallback) -> std::string {
    const std::optional<std::string> value = env.Get(variable);
    // A relative path is ignored as if the variable were unset.
    if (value && !value->empty() && value->front() == '/') return *value;
    // Without HOME there is no fallback either. The empty string means "no such folder" and is
    // skipped below, so that no path is built from the root by mistake.
    return home.empty() ? std::string() : home + fallback;
  };
  auto systemDirs = [&](const char* variable, const char* fallback, const char* suffix) {
    std::string list = env.Get(variable).value_or("");
    if (list.empty()) list = fallback;
    std::vector<std::string> out;
    for (const std::string& dir : SplitList(list, ':')) {
      // Only the system folders go through SystemPath; the user's folders are used as they stand.
      if (dir.front() == '/') out.push_back(SystemPath(env, dir + suffix));
    }
    return out;
  };
  // The order of these pushes is the order of precedence: the lookup takes the first match.
  std::vector<std::string> folders;
  if (std::string d = userDir("XDG_CONFIG_HOME", "/.config"); !d.empty()) folders.push_back(d);
  for (std::string& d : systemDirs("XDG_CONFIG_DIRS", "/etc/xdg", "")) folders.push_back(std::move(d));
  if (std::string d = userDir("XDG_DATA_HOME", "/.local/share"); !d.empty()) folders.push_back(d + "/applications");
  for (std::string& d : systemDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share", "/applications")) {
    folders.push_back(std::move(d));
  }
  return folders;
}

}  // namespace

// Compares the start of the name without regard to case, so "firefox-esr.desktop" needs no entry
// of its own and "org.chromium.Chromium.desktop" matches the lower case prefix. A reverse-domain
// name needs its own prefix, because "firefox" is not at its start.
DesktopBrowser ClassifyBrowserHandler(const std::string& handler) {
  for (const char* prefix : {"firefox", "org.mozilla.firefox"}) {
    if (StartsWithNoCase(handler, prefix)) return DesktopBrowser::kFirefox;
  }
  for (const char* prefix : {"chromium", "google-chrome", "org.chromium.chromium"}) {
    if (StartsWithNoCase(handler, prefix)) return DesktopBrowser::kChromium;
  }
  return handler.empty() ? DesktopBrowser::kNone : DesktopBrowser::kOther;
}

const char* DesktopBrowserName(DesktopBrowser browser) {
  switch (browser) {
    case DesktopBrowser::kFirefox:
      return "Firefox";
    case DesktopBrowser::kChromium:
      return "Chromium";
    case DesktopBrowser::kOther:
      return "another browser";
    case DesktopBrowser::kNone:
      break;
  }
  return "none";
}

DesktopDefaultBrowser FindDesktopDefaultBrowser(const Environment& env, const FileSystem& files,
                                                Diagnostics& diagnostics) {
  std::vector<std::string> names;
  // "ubuntu:GNOME" gives ubuntu-mimeapps.list, then gnome-mimeapps.list; the plain name is added
  // last and so is tried last in each folder.
  for (const std::string& desktop : SplitList(env.Get("XDG_CURRENT_DESKTOP").value_or(""), ':')) {
    names.push_back(AsciiLower(desktop) + "-mimeapps.list");
  }
  names.emplace_back("mimeapps.list");
  // Parsed once and kept in order of precedence, because the search below may go through all of
  // them twice.
  std::vector<std::pair<std::string, KeyFile>> lists;
  for (const std::string& folder : Folders(env)) {
    for (const std::string& name : names) {
      const std::string path = folder + "/" + name;
      if (!files.IsFile(path)) continue;
      std::optional<std::string> text = files.ReadFile(path, kMaxFileBytes, nullptr);
      // An unreadable file is passed over like a missing one, and the search goes on.
      if (!text) continue;
      lists.emplace_back(path, KeyFile::Parse(*text));
    }
  }
  // The key is the outer loop on purpose: http in the last file beats https in the first. Swapping
  // the loops would let an early file with only https decide.
  for (const char* key : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
    for (const auto& [path, list] : lists) {
      const std::optional<std::string> value = list.Get("Default Applications", key);
      if (!value) continue;
      const std::vector<std::string> handlers = SplitList(*value, ';');
      // A value such as ";" names nobody, so it must not end the search.
      if (handlers.empty()) continue;
      DesktopDefaultBrowser found{ClassifyBrowserHandler(handlers.front()), handlers.front(), path};
      diagnostics.Report("%s: %s names %s for %s (%s)", kWho, path.c_str(), found.handler.c_str(), key,
                         DesktopBrowserName(found.browser));
      return found;
    }
  }
  diagnostics.Report("%s: no mimeapps.list names a web browser (%zu read)", kWho, lists.size());
  // The default value: kNone with an empty handler and file.
  return {};
}

}  // namespace waypost
