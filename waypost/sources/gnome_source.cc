// GSettings read as settings, decided by the desktop's own reading (desktop_reading.h). GLib is reached through
// platform/gsettings.h only, so that it is loaded when GNOME's settings are
// read and never by a detection that reads none.
#include "waypost/sources/gnome_source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "waypost/platform/gsettings.h"
#include "waypost/sources/desktop_reading.h"
#include "waypost/sources/desktop_settings.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/resolver.h"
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

// What one child says, as the diagnostics show it: the host field without
// any user information, or why it is skipped.
void ReportChild(const sources::GnomeHost& child, const char* name, Diagnostics& diagnostics) {
  if (child.host.empty()) return;
  const std::string shown = RedactCredentials(child.host);
  if (child.port < 1 || child.port > 65535) {
    diagnostics.Report("%s: skipped the %s proxy '%s': port %d", kWho, name, shown.c_str(), child.port);
    return;
  }
  std::string problem;
  const std::optional<ProxyEntry> parsed = ParseProxyText(child.host, &problem);
  if (!parsed) {
    diagnostics.Report("%s: skipped the %s proxy '%s': %s", kWho, name, shown.c_str(), problem.c_str());
    return;
  }
  diagnostics.Report("%s: %s proxy %s:%d", kWho, name, parsed->host.c_str(), child.port);
}

}  // namespace

ProxyAnswer GnomeProxySource::Detect(const ProxyRequest& request, SourceServices& services) {
  Diagnostics& diagnostics = services.diagnostics;
  std::string why;
  const std::optional<sources::GnomeSettings> settings = sources::ReadGnomeSettings(m_keyfile, &why);
  if (!settings) {
    diagnostics.Report("%s: %s: no GNOME settings", kWho, why.c_str());
    return ProxyAnswer::Undetermined();
  }
  const sources::GnomeSettings& g = *settings;
  diagnostics.Report("%s: %s mode='%s'", kWho, kSchema, g.mode.c_str());
  if (g.mode == "none") diagnostics.Line("Proxy Type: direct connection");
  if (g.mode == "auto") diagnostics.Line("Proxy Type: proxy auto configuration (pac)");
  if (g.mode == "manual") {
    diagnostics.Line("Proxy Type: manual proxy");
    ReportChild(g.http, "http", diagnostics);
    ReportChild(g.https, "https", diagnostics);
    ReportChild(g.ftp, "ftp", diagnostics);
    ReportChild(g.socks, "socks", diagnostics);
    std::string shown;
    for (const std::string& entry : g.ignore_hosts) shown += (shown.empty() ? "" : ", ") + entry;
    diagnostics.Report("%s: ignore-hosts=[%s]", kWho, shown.c_str());
  }
  return ResolveDecision(kWho, sources::ReadGnomeAsDesktop(g), request, services);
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
