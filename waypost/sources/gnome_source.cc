// GSettings to manual settings or a script. GLib is reached through
// platform/gsettings.h only, so that it is loaded when GNOME's settings are
// read and never by a detection that reads none.
#include "waypost/sources/gnome_source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "waypost/platform/gsettings.h"
#include "waypost/sources/desktop_settings.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/wpad.h"
#include "waypost/util/strings.h"

namespace waypost {

namespace {

constexpr const char kWho[] = "DetectGnomeSettings";
constexpr const char kSchema[] = "org.gnome.system.proxy";

// The settings object, or null when the schema is not installed (or GIO
// cannot be loaded: `why` says which).
std::unique_ptr<GSettingsNode> OpenSettings(const std::string& keyfile, std::string* why) {
  return GSettingsNode::Open(kSchema, keyfile, why);
}

// One child's host and port ("http", "https", "ftp", "socks"). GNOME's
// dialog takes "http://host" or "user:pass@host" in the host field; as
// Chromium reads it, the scheme and the user information are no part of the
// name (socks4:// in the socks child still means SOCKS4), and the port is
// the port key's. A host field that leaves no plain name is skipped, never
// handed out as it stands.
std::optional<ProxyEntry> ReadChild(const GSettingsNode& settings, const char* child, ProxyKind kind,
                                   Diagnostics& diagnostics) {
  const std::unique_ptr<GSettingsNode> sub = settings.Child(child);
  if (sub == nullptr || !sub->HasKey("host") || !sub->HasKey("port")) return std::nullopt;
  const std::string host = std::string(TrimSpace(sub->String("host")));
  const int port = sub->Int("port");
  if (host.empty()) return std::nullopt;
  const std::string shown = RedactCredentials(host);
  if (port < 1 || port > 65535) {
    diagnostics.Report("%s: skipped the %s proxy '%s': port %d", kWho, child, shown.c_str(), port);
    return std::nullopt;
  }
  std::string problem;
  const std::optional<ProxyEntry> parsed = ParseProxyText(host, &problem);
  if (!parsed) {
    diagnostics.Report("%s: skipped the %s proxy '%s': %s", kWho, child, shown.c_str(), problem.c_str());
    return std::nullopt;
  }
  ProxyEntry entry{kind, parsed->host, port};
  if (kind == ProxyKind::kSocks5 && parsed->kind == ProxyKind::kSocks4) entry.kind = ProxyKind::kSocks4;
  diagnostics.Report("%s: %s proxy %s:%d", kWho, child, entry.host.c_str(), port);
  return entry;
}

}  // namespace

ProxyAnswer GnomeProxySource::Detect(const ProxyRequest& request, SourceServices& services) {
  Diagnostics& diagnostics = services.diagnostics;
  std::string why;
  const std::unique_ptr<GSettingsNode> settings = OpenSettings(m_keyfile, &why);
  if (settings == nullptr) {
    diagnostics.Report("%s: %s: no GNOME settings", kWho, why.c_str());
    return ProxyAnswer::Undetermined();
  }
  const std::string mode = settings->String("mode");
  diagnostics.Report("%s: %s mode='%s'", kWho, kSchema, mode.c_str());
  if (mode == "none") {
    diagnostics.Line("Proxy Type: direct connection");
    return ProxyAnswer::Direct();
  }
  if (mode == "manual") {
    diagnostics.Line("Proxy Type: manual proxy");
    ManualProxies proxies;
    proxies.https_uses_http = true;
    proxies.http = ReadChild(*settings, "http", ProxyKind::kHttp, diagnostics);
    const bool same = settings->Boolean("use-same-proxy");
    // The schema's default for use-same-proxy is true and GNOME's own panel
    // never clears it, so a proxy set for a scheme always counts; the http
    // proxy only fills in for the schemes that have none.
    proxies.https = ReadChild(*settings, "https", ProxyKind::kHttp, diagnostics);
    proxies.ftp = ReadChild(*settings, "ftp", ProxyKind::kHttp, diagnostics);
    if (same && proxies.http && !proxies.ftp) {
      diagnostics.Report("%s: use-same-proxy: the http proxy for ftp", kWho);
      proxies.ftp = proxies.http;
    }
    proxies.fallback = ReadChild(*settings, "socks", ProxyKind::kSocks5, diagnostics);
    if (settings->HasKey("ignore-hosts")) {
      const std::vector<std::string> entries = settings->Strings("ignore-hosts");
      std::string shown;
      for (const std::string& entry : entries) shown += (shown.empty() ? "" : ", ") + entry;
      diagnostics.Report("%s: ignore-hosts=[%s]", kWho, shown.c_str());
      proxies.exceptions = NoProxyRules::FromEntries(entries);
    }
    return DecideManual(kWho, proxies, request, diagnostics);
  }
  if (mode == "auto") {
    diagnostics.Line("Proxy Type: proxy auto configuration (pac)");
    std::string configured = settings->String("autoconfig-url");
    if (configured.empty()) return DetectWpad(kWho, request, services);
    // A bare path is a local script, as Chromium reads this key; given the
    // http:// of a value without scheme, its first folder would be taken for
    // a host.
    if (configured.front() == '/') configured = "file://" + configured;
    const std::string location = services.scripts.ScriptLocation(configured);
    if (location.empty()) {
      diagnostics.Report("%s: autoconfig-url '%s' names no script: undetermined", kWho, configured.c_str());
      return ProxyAnswer::Undetermined();
    }
    return services.scripts.Decide(request, location, DirectOnFailure());
  }
  diagnostics.Report("%s: unknown mode '%s': direct connection", kWho, mode.c_str());
  return ProxyAnswer::Direct();
}

SourcePresence GnomeProxySource::Probe(SourceServices& services) {
  (void)services;
  std::string why;
  const std::unique_ptr<GSettingsNode> settings = OpenSettings(m_keyfile, &why);
  if (settings == nullptr) return {false, why};
  return {true, std::string(kSchema) + " mode='" + settings->String("mode") + "'"};
}

}  // namespace waypost

namespace waypost::sources {

namespace {

GnomeHost ReadHost(const GSettingsNode& settings, const char* child) {
  GnomeHost out;
  const std::unique_ptr<GSettingsNode> sub = settings.Child(child);
  if (sub == nullptr) return out;
  out.host = std::string(TrimSpace(sub->String("host")));
  out.port = sub->Int("port");
  return out;
}

}  // namespace

std::optional<GnomeSettings> ReadGnomeSettings(const std::string& keyfile, std::string* why) {
  const std::unique_ptr<GSettingsNode> settings = OpenSettings(keyfile, why);
  if (settings == nullptr) return std::nullopt;
  GnomeSettings out;
  out.mode = settings->String("mode");
  out.autoconfig_url = std::string(TrimSpace(settings->String("autoconfig-url")));
  out.http = ReadHost(*settings, "http");
  out.https = ReadHost(*settings, "https");
  out.ftp = ReadHost(*settings, "ftp");
  out.socks = ReadHost(*settings, "socks");
  out.ignore_hosts = settings->Strings("ignore-hosts");
  out.use_same_proxy = !settings->HasKey("use-same-proxy") || settings->Boolean("use-same-proxy");
  return out;
}

}  // namespace waypost::sources
