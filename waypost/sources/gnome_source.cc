// GSettings to manual settings or a script. GLib stays inside this file.
#define G_SETTINGS_ENABLE_BACKEND
#include "waypost/sources/gnome_source.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <optional>
#include <string>
#include <vector>

#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/wpad.h"
#include "waypost/util/strings.h"

namespace waypost {

namespace {

constexpr const char kWho[] = "DetectGnomeSettings";
constexpr const char kSchema[] = "org.gnome.system.proxy";

// Owns one GObject reference.
template <typename T>
class Ref {
 public:
  explicit Ref(T* p = nullptr) : m_p(p) {}
  ~Ref() {
    if (m_p != nullptr) g_object_unref(m_p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return m_p; }

 private:
  T* m_p = nullptr;
};

class SchemaRef {
 public:
  explicit SchemaRef(GSettingsSchema* p) : m_p(p) {}
  ~SchemaRef() {
    if (m_p != nullptr) g_settings_schema_unref(m_p);
  }
  SchemaRef(const SchemaRef&) = delete;
  SchemaRef& operator=(const SchemaRef&) = delete;
  GSettingsSchema* get() const { return m_p; }

 private:
  GSettingsSchema* m_p = nullptr;
};

GSettingsSchema* LookupSchema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  return g_settings_schema_source_lookup(source, id, TRUE);
}

// The settings object, or null when the schema is not installed.
GSettings* OpenSettings(const std::string& keyfile) {
  SchemaRef schema(LookupSchema(kSchema));
  if (schema.get() == nullptr) return nullptr;
  if (keyfile.empty()) return g_settings_new_full(schema.get(), nullptr, nullptr);
  Ref<GSettingsBackend> backend(g_keyfile_settings_backend_new(keyfile.c_str(), "/", nullptr));
  return g_settings_new_full(schema.get(), backend.get(), nullptr);
}

bool HasKey(GSettings* settings, const char* key) {
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  if (schema == nullptr) return false;
  const bool has = g_settings_schema_has_key(schema, key) != FALSE;
  g_settings_schema_unref(schema);
  return has;
}

std::string GetString(GSettings* settings, const char* key) {
  if (!HasKey(settings, key)) return {};
  gchar* value = g_settings_get_string(settings, key);
  std::string out = value != nullptr ? value : "";
  g_free(value);
  return out;
}

// One child's host and port ("http", "https", "ftp", "socks"). GNOME's
// dialog takes "http://host" or "user:pass@host" in the host field; as
// Chromium reads it, the scheme and the user information are no part of the
// name (socks4:// in the socks child still means SOCKS4), and the port is
// the port key's. A host field that leaves no plain name is skipped, never
// handed out as it stands.
std::optional<ProxyEntry> ReadChild(GSettings* settings, const char* child, ProxyKind kind, Diagnostics& diagnostics) {
  Ref<GSettings> sub(g_settings_get_child(settings, child));
  if (sub.get() == nullptr || !HasKey(sub.get(), "host") || !HasKey(sub.get(), "port")) return std::nullopt;
  const std::string host = std::string(TrimSpace(GetString(sub.get(), "host")));
  const int port = g_settings_get_int(sub.get(), "port");
  if (host.empty()) return std::nullopt;
  const std::string shown = RedactProxyText(host);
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
  Ref<GSettings> settings(OpenSettings(m_keyfile));
  if (settings.get() == nullptr) {
    diagnostics.Report("%s: the schema %s is not installed: no GNOME settings", kWho, kSchema);
    return ProxyAnswer::Undetermined();
  }
  const std::string mode = GetString(settings.get(), "mode");
  diagnostics.Report("%s: %s mode='%s'", kWho, kSchema, mode.c_str());
  if (mode == "none") {
    diagnostics.Line("Proxy Type: direct connection");
    return ProxyAnswer::Direct();
  }
  if (mode == "manual") {
    diagnostics.Line("Proxy Type: manual proxy");
    ManualProxies proxies;
    proxies.https_uses_http = true;
    proxies.http = ReadChild(settings.get(), "http", ProxyKind::kHttp, diagnostics);
    const bool same = HasKey(settings.get(), "use-same-proxy") &&
                      g_settings_get_boolean(settings.get(), "use-same-proxy") != FALSE;
    // The schema's default for use-same-proxy is true and GNOME's own panel
    // never clears it, so a proxy set for a scheme always counts; the http
    // proxy only fills in for the schemes that have none.
    proxies.https = ReadChild(settings.get(), "https", ProxyKind::kHttp, diagnostics);
    proxies.ftp = ReadChild(settings.get(), "ftp", ProxyKind::kHttp, diagnostics);
    if (same && proxies.http && !proxies.ftp) {
      diagnostics.Report("%s: use-same-proxy: the http proxy for ftp", kWho);
      proxies.ftp = proxies.http;
    }
    proxies.fallback = ReadChild(settings.get(), "socks", ProxyKind::kSocks5, diagnostics);
    if (HasKey(settings.get(), "ignore-hosts")) {
      gchar** hosts = g_settings_get_strv(settings.get(), "ignore-hosts");
      std::vector<std::string> entries;
      std::string shown;
      for (gchar** h = hosts; h != nullptr && *h != nullptr; ++h) {
        entries.emplace_back(*h);
        shown += (shown.empty() ? "" : ", ") + entries.back();
      }
      g_strfreev(hosts);
      diagnostics.Report("%s: ignore-hosts=[%s]", kWho, shown.c_str());
      proxies.exceptions = NoProxyRules::FromEntries(entries);
    }
    return DecideManual(kWho, proxies, request, diagnostics);
  }
  if (mode == "auto") {
    diagnostics.Line("Proxy Type: proxy auto configuration (pac)");
    std::string configured = GetString(settings.get(), "autoconfig-url");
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
    return services.scripts.Decide(request, location, ScriptOptions{});
  }
  diagnostics.Report("%s: unknown mode '%s': direct connection", kWho, mode.c_str());
  return ProxyAnswer::Direct();
}

SourcePresence GnomeProxySource::Probe(SourceServices& services) {
  (void)services;
  Ref<GSettings> settings(OpenSettings(m_keyfile));
  if (settings.get() == nullptr) return {false, std::string("the schema ") + kSchema + " is not installed"};
  return {true, std::string(kSchema) + " mode='" + GetString(settings.get(), "mode") + "'"};
}

}  // namespace waypost
