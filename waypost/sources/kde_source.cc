// kioslaverc to an answer. The file is small and read at every detection, so
// a change in System Settings applies to the next URL, as it does in KDE's
// own programs.
#include "waypost/sources/kde_source.h"

#include <optional>
#include <string>
#include <vector>

#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/sources/key_file.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/wpad.h"

namespace waypost {

namespace {

constexpr const char kWho[] = "DetectKdeSettings";
constexpr const char kGroup[] = "Proxy Settings";
constexpr size_t kMaxFileBytes = 1 << 20;

std::vector<std::string> Candidates(const Environment& env) {
  std::vector<std::string> paths;
  const std::string home = env.Get("HOME").value_or("");
  const std::optional<std::string> configHome = env.Get("XDG_CONFIG_HOME");
  if (configHome && !configHome->empty() && configHome->front() == '/') {
    paths.push_back(*configHome + "/kioslaverc");
  } else if (!home.empty()) {
    paths.push_back(home + "/.config/kioslaverc");
  }
  if (!home.empty()) {
    paths.push_back(home + "/.kde4/share/config/kioslaverc");
    paths.push_back(home + "/.kde/share/config/kioslaverc");
  }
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

// The first kioslaverc with the group; its path in `found`.
std::optional<KeyFile> FindSettings(SourceServices& services, std::string* found, bool report) {
  for (const std::string& path : Candidates(services.environment)) {
    std::string problem;
    const std::optional<std::string> text = services.files.ReadFile(path, kMaxFileBytes, &problem);
    if (!text) {
      if (report) services.diagnostics.Report("%s: could not read %s: %s", kWho, path.c_str(), problem.c_str());
      continue;
    }
    KeyFile file = KeyFile::Parse(*text);
    if (!file.HasGroup(kGroup)) {
      if (report) services.diagnostics.Report("%s: %s has no [%s]", kWho, path.c_str(), kGroup);
      continue;
    }
    *found = path;
    return file;
  }
  return std::nullopt;
}

// One proxy entry of type 1, or of type 4 through the variable it names.
std::optional<ProxyEntry> ReadProxy(const KeyFile& file, const char* key, bool fromEnvironment,
                                    SourceServices& services) {
  std::optional<std::string> value = file.Get(kGroup, key);
  if (!value || value->empty()) return std::nullopt;
  if (fromEnvironment) {
    const std::string variable = *value;
    value = services.environment.Get(variable.c_str());
    if (!value || value->empty()) {
      services.diagnostics.Report("%s: %s names the variable %s, which is not set", kWho, key, variable.c_str());
      return std::nullopt;
    }
  }
  const std::string shown = RedactProxyText(*value);
  std::string problem;
  std::optional<ProxyEntry> entry = ParseProxyText(*value, &problem);
  if (!entry) {
    services.diagnostics.Report("%s: skipped %s='%s': %s", kWho, key, shown.c_str(), problem.c_str());
    return std::nullopt;
  }
  // A bare "host:port" in socksProxy is a SOCKS proxy.
  if (std::string(key) == "socksProxy" && (entry->kind == ProxyKind::kHttp || entry->kind == ProxyKind::kHttps)) {
    entry->kind = ProxyKind::kSocks5;
  }
  services.diagnostics.Report("%s: %s='%s'", kWho, key, shown.c_str());
  return entry;
}

}  // namespace

ProxyAnswer KdeProxySource::Detect(const ProxyRequest& request, SourceServices& services) {
  Diagnostics& diagnostics = services.diagnostics;
  std::string path;
  const std::optional<KeyFile> file = FindSettings(services, &path, true);
  if (!file) {
    diagnostics.Report("%s: no proxy settings: direct connection", kWho);
    return ProxyAnswer::Direct();
  }
  diagnostics.Report("%s: using %s", kWho, path.c_str());
  const std::string type = file->Get(kGroup, "ProxyType").value_or("0");
  if (type == "0") {
    diagnostics.Line("Proxy Type: direct connection");
    return ProxyAnswer::Direct();
  }
  if (type == "1" || type == "4") {
    const bool fromEnvironment = type == "4";
    diagnostics.Line(fromEnvironment ? "Proxy Type: manual proxy from environment variables"
                                     : "Proxy Type: manual proxy");
    ManualProxies proxies;
    proxies.http = ReadProxy(*file, "httpProxy", fromEnvironment, services);
    proxies.https = ReadProxy(*file, "httpsProxy", fromEnvironment, services);
    proxies.ftp = ReadProxy(*file, "ftpProxy", fromEnvironment, services);
    proxies.fallback = ReadProxy(*file, "socksProxy", fromEnvironment, services);
    std::optional<std::string> list = file->Get(kGroup, "NoProxyFor");
    if (fromEnvironment && list && !list->empty()) list = services.environment.Get(list->c_str());
    if (list && !list->empty()) {
      diagnostics.Report("%s: NoProxyFor='%s'", kWho, list->c_str());
      proxies.exceptions = NoProxyRules::Parse(*list);
    }
    proxies.reversed = file->Get(kGroup, "ReversedException").value_or("false") == "true";
    if (proxies.reversed) diagnostics.Report("%s: ReversedException: only the listed hosts use the proxy", kWho);
    return DecideManual(kWho, proxies, request, diagnostics);
  }
  if (type == "2") {
    diagnostics.Line("Proxy Type: proxy auto configuration (pac)");
    std::string script = file->Get(kGroup, "Proxy Config Script").value_or("");
    if (!script.empty() && script.front() == '/') script = "file://" + script;
    const std::string location = script.empty() ? std::string() : services.scripts.ScriptLocation(script);
    if (location.empty()) {
      diagnostics.Report("%s: no usable Proxy Config Script: undetermined", kWho);
      return ProxyAnswer::Undetermined();
    }
    return services.scripts.Decide(request, location, ScriptOptions{});
  }
  if (type == "3") {
    diagnostics.Line("Proxy Type: automatic proxy discovery (WPAD)");
    return DetectWpad(kWho, request, services);
  }
  diagnostics.Report("%s: unknown ProxyType '%s': direct connection", kWho, type.c_str());
  return ProxyAnswer::Direct();
}

SourcePresence KdeProxySource::Probe(SourceServices& services) {
  std::string path;
  const std::optional<KeyFile> file = FindSettings(services, &path, false);
  if (!file) return {false, "no kioslaverc with [Proxy Settings]"};
  return {true, path + ": ProxyType=" + file->Get(kGroup, "ProxyType").value_or("0")};
}

}  // namespace waypost
