// kioslaverc to an answer. The file is small and read at every detection, so
// a change in System Settings applies to the next URL, as it does in KDE's
// own programs.
#include "waypost/sources/kde_source.h"

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/sources/desktop_reading.h"
#include "waypost/sources/desktop_settings.h"
#include "waypost/sources/key_file.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/resolver.h"
#include "waypost/sources/wpad.h"
#include "waypost/util/strings.h"

namespace waypost {

using sources::KdeUserFile;

namespace {

constexpr const char kWho[] = "DetectKdeSettings";
constexpr const char kGroup[] = "Proxy Settings";
constexpr size_t kMaxFileBytes = 1 << 20;

// The user's file: $KDEHOME's whenever it is set (as KDE 4 and Chromium
// take it), else the XDG one (Chromium: always ~/.config, whatever
// $XDG_CONFIG_HOME says), else KDE 4's and older KDE's.
std::vector<std::string> UserCandidates(const Environment& env, KdeUserFile rule) {
  std::vector<std::string> paths;
  const std::optional<std::string> kdeHome = env.Get("KDEHOME");
  if (kdeHome && !kdeHome->empty() && kdeHome->front() == '/') {
    paths.push_back(*kdeHome + "/share/config/kioslaverc");
    return paths;
  }
  const std::string home = env.Get("HOME").value_or("");
  const std::optional<std::string> configHome = env.Get("XDG_CONFIG_HOME");
  if (rule == KdeUserFile::kXdg && configHome && !configHome->empty() && configHome->front() == '/') {
    paths.push_back(*configHome + "/kioslaverc");
  } else if (!home.empty()) {
    paths.push_back(home + "/.config/kioslaverc");
  }
  if (!home.empty()) {
    paths.push_back(home + "/.kde4/share/config/kioslaverc");
    paths.push_back(home + "/.kde/share/config/kioslaverc");
  }
  return paths;
}

// The system's files, the most important (first of XDG_CONFIG_DIRS) first.
std::vector<std::string> SystemCandidates(const Environment& env) {
  std::vector<std::string> paths;
  std::string dirs = env.Get("XDG_CONFIG_DIRS").value_or("");
  if (dirs.empty()) dirs = "/etc/xdg";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') paths.push_back(SystemPath(env, dir + "/kioslaverc"));
    start = end + 1;
  }
  return paths;
}

// One file with the group, or nothing (and a line when it exists but cannot
// be read, or lacks the group).
std::optional<KeyFile> ReadSettings(SourceServices& services, const std::string& path, bool report) {
  if (!services.files.IsFile(path)) return std::nullopt;
  std::string problem;
  const std::optional<std::string> text = services.files.ReadFile(path, kMaxFileBytes, &problem);
  if (!text) {
    if (report) services.diagnostics.Report("%s: could not read %s: %s", kWho, path.c_str(), problem.c_str());
    return std::nullopt;
  }
  KeyFile file = KeyFile::Parse(*text);
  if (!file.HasGroup(kGroup)) {
    if (report) services.diagnostics.Report("%s: %s has no [%s]", kWho, path.c_str(), kGroup);
    return std::nullopt;
  }
  return file;
}

// The settings as KDE's own reader cascades them: the system's files, the
// last of XDG_CONFIG_DIRS lowest, then the user's file over them, a key,
// group or file an administrator locked with "[$i]" keeping the lower value.
// `found` is the file that decides most: the user's, else the first system
// file; `under` the files read beneath it.
std::optional<KeyFile> FindSettings(SourceServices& services, std::string* found, std::vector<std::string>* under,
                                    bool report, KdeUserFile rule = KdeUserFile::kXdg) {
  std::optional<KeyFile> user;
  for (const std::string& path : UserCandidates(services.environment, rule)) {
    user = ReadSettings(services, path, report);
    if (user) {
      *found = path;
      break;
    }
  }
  std::vector<std::pair<std::string, KeyFile>> system;
  for (const std::string& path : SystemCandidates(services.environment)) {
    if (std::optional<KeyFile> file = ReadSettings(services, path, report)) system.emplace_back(path, *file);
  }
  if (!user && system.empty()) return std::nullopt;
  std::optional<KeyFile> merged;
  for (auto it = system.rbegin(); it != system.rend(); ++it) {
    if (merged) {
      merged->Overlay(it->second);
    } else {
      merged = it->second;
    }
  }
  if (user) {
    for (const auto& [path, file] : system) under->push_back(path);
    if (merged) {
      merged->Overlay(*user);
    } else {
      merged = user;
    }
  } else {
    *found = system.front().first;
    for (size_t i = 1; i < system.size(); ++i) under->push_back(system[i].first);
  }
  return merged;
}

// A value; with "[$e]", $NAME and ${NAME} replaced from the environment as
// KDE expands them ($$ is a '$'). "$(command)" stays as written: running it
// is no part of reading settings.
std::optional<std::string> GetValue(const KeyFile& file, const char* key, const Environment& env) {
  std::optional<std::string> value = file.Get(kGroup, key);
  if (!value || !file.Expands(kGroup, key)) return value;
  std::string out;
  const std::string& in = *value;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '$' || i + 1 == in.size()) {
      out += in[i];
      continue;
    }
    if (in[i + 1] == '$') {
      out += '$';
      ++i;
      continue;
    }
    size_t nameStart = i + 1;
    size_t nameEnd = nameStart;
    size_t next = 0;
    if (in[nameStart] == '{') {
      const size_t close = in.find('}', nameStart);
      if (close == std::string::npos) {
        out += in[i];
        continue;
      }
      nameEnd = close;
      ++nameStart;
      next = close + 1;
    } else {
      while (nameEnd < in.size() && (std::isalnum(static_cast<unsigned char>(in[nameEnd])) || in[nameEnd] == '_')) {
        ++nameEnd;
      }
      next = nameEnd;
    }
    if (nameEnd == nameStart) {
      out += in[i];
      continue;
    }
    out += env.Get(in.substr(nameStart, nameEnd - nameStart).c_str()).value_or("");
    i = next - 1;
  }
  return out;
}

// What one proxy value says, as the diagnostics show it (without any user
// information), or why it is skipped; under type 4 through the variable it
// names.
void ReportProxy(const sources::KdeSettings& settings, const char* key, bool fromEnvironment,
                 SourceServices& services) {
  const std::string* found = settings.Find(key);
  if (found == nullptr || found->empty()) return;
  std::optional<std::string> value = *found;
  if (fromEnvironment) {
    value = services.environment.Get(found->c_str());
    if (!value || value->empty()) {
      services.diagnostics.Report("%s: %s names the variable %s, which is not set", kWho, key, found->c_str());
      return;
    }
  }
  const std::string shown = RedactCredentials(*value);
  std::string problem;
  if (!ParseProxyText(*value, &problem)) {
    services.diagnostics.Report("%s: skipped %s='%s': %s", kWho, key, shown.c_str(), problem.c_str());
    return;
  }
  services.diagnostics.Report("%s: %s='%s'", kWho, key, shown.c_str());
}

}  // namespace

ProxyAnswer KdeProxySource::Detect(const ProxyRequest& request, SourceServices& services) {
  Diagnostics& diagnostics = services.diagnostics;
  const std::optional<sources::KdeSettings> settings = sources::ReadKdeSettings(services, true);
  if (!settings) {
    diagnostics.Report("%s: no proxy settings: direct connection", kWho);
    return ProxyAnswer::Direct();
  }
  const sources::KdeSettings& k = *settings;
  diagnostics.Report("%s: using %s", kWho, k.file.c_str());
  for (const std::string& lower : k.under) diagnostics.Report("%s: read over %s", kWho, lower.c_str());
  const std::string* found = k.Find("ProxyType");
  const std::string type = found ? *found : "0";
  std::vector<std::string> named;
  if (type == "0") diagnostics.Line("Proxy Type: direct connection");
  if (type == "2") diagnostics.Line("Proxy Type: proxy auto configuration (pac)");
  if (type == "3") diagnostics.Line("Proxy Type: automatic proxy discovery (WPAD)");
  if (type == "1" || type == "4") {
    const bool fromEnvironment = type == "4";
    diagnostics.Line(fromEnvironment ? "Proxy Type: manual proxy from environment variables"
                                     : "Proxy Type: manual proxy");
    for (const char* key : {"httpProxy", "httpsProxy", "ftpProxy", "socksProxy"}) {
      ReportProxy(k, key, fromEnvironment, services);
    }
    if (const std::string* list = k.Find("NoProxyFor"); list != nullptr && !list->empty()) {
      diagnostics.Report("%s: NoProxyFor='%s'", kWho, list->c_str());
    }
    const std::string* reversed = k.Find("ReversedException");
    if (reversed != nullptr && *reversed == "true") {
      diagnostics.Report("%s: ReversedException: only the listed hosts use the proxy", kWho);
    }
    if (fromEnvironment) {
      for (const auto& entry : k.values) named.push_back(entry.second);
    }
  }
  const sources::EnvironmentSettings environment = sources::ReadEnvironmentSettings(services.environment, named);
  return ResolveDecision(kWho, sources::ReadKdeAsDesktop(k, environment), request, services);
}

SourcePresence KdeProxySource::Probe(SourceServices& services) {
  std::string path;
  std::vector<std::string> under;
  const std::optional<KeyFile> file = FindSettings(services, &path, &under, false);
  if (!file) return {false, "no kioslaverc with [Proxy Settings]"};
  return {true, path + ": ProxyType=" + file->Get(kGroup, "ProxyType").value_or("0")};
}

}  // namespace waypost

namespace waypost::sources {

std::optional<KdeSettings> ReadKdeSettings(SourceServices& services, bool report, KdeUserFile rule) {
  KdeSettings out;
  const std::optional<KeyFile> file = FindSettings(services, &out.file, &out.under, report, rule);
  if (!file) return std::nullopt;
  for (const char* key : {"ProxyType", "httpProxy", "httpsProxy", "ftpProxy", "socksProxy", "NoProxyFor",
                          "ReversedException", "Proxy Config Script"}) {
    if (std::optional<std::string> value = GetValue(*file, key, services.environment)) {
      out.values.emplace(key, std::move(*value));
    }
  }
  return out;
}

}  // namespace waypost::sources
