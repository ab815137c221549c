// Chromium's reading of the desktop's settings (see the header).
#include "waypost/sources/chromium_reading.h"

#include <optional>
#include <string>
#include <vector>

#include "waypost/sources/proxy_text.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

// A proxy setting as Chromium's FixupProxyHostScheme and ProxyServer read it:
// the scheme and user information dropped, `kind` (HTTP, or SOCKS5 for a
// SOCKS setting; socks4:// written: SOCKS4) and the kind's default port.
std::optional<ProxyEntry> ChromiumProxy(const std::string& text, ProxyKind kind) {
  if (kind == ProxyKind::kSocks5 && StartsWithNoCase(TrimSpace(text), "socks4://")) kind = ProxyKind::kSocks4;
  const std::optional<ProxyText> parsed = SplitProxyText(text);
  if (!parsed || parsed->blank) return std::nullopt;
  ProxyEntry entry{kind, AsciiLower(parsed->host), parsed->port.value_or(kind == ProxyKind::kHttp ? 80 : 1080)};
  return entry;
}

// GNOME's host and port keys, or KDE's value (port in the text).
std::optional<ProxyEntry> SettingProxy(std::string host, int port, ProxyKind kind) {
  if (host.empty()) return std::nullopt;
  if (port < 0) return std::nullopt;
  if (port != 0) host += ":" + std::to_string(port);
  return ChromiumProxy(host, kind);
}

Route List(const std::optional<ProxyEntry>& entry) {
  Route route;
  if (entry) route.list.push_back(*entry);
  return route;
}

struct Manual {
  std::optional<ProxyEntry> http, https, ftp, socks;
};

// Per scheme, a scheme without its own proxy taking the SOCKS one; SOCKS
// alone serves every scheme. Nullopt when nothing is usable.
std::optional<DesktopDecision> ManualDecision(const Manual& m, std::string origin, std::string why) {
  if (!m.http && !m.https && !m.ftp && !m.socks) return std::nullopt;
  DesktopDecision d = DesktopDecision::Direct(std::move(origin), std::move(why));
  d.kind = DesktopDecision::Kind::kManual;
  d.others = List(m.socks);
  if (m.http || m.https || m.ftp) {
    const Route fallback = d.others;
    d.by_scheme["http"] = m.http ? List(m.http) : fallback;
    d.by_scheme["https"] = m.https ? List(m.https) : fallback;
    d.by_scheme["ftp"] = m.ftp ? List(m.ftp) : fallback;
    d.by_scheme["ws"] = d.by_scheme["http"];
    d.by_scheme["wss"] = d.by_scheme["https"];
  }
  return d;
}

// A script URL as Chromium takes it: a bare path becomes file://, and
// Chromium fetches no script from a file, so the answer is direct.
std::optional<DesktopDecision> AutoDecision(const std::string& url, const char* origin) {
  if (url.empty()) return DesktopDecision::Wpad(origin, "no script URL: automatic discovery");
  if (url.front() == '/' || StartsWithNoCase(url, "file:")) {
    return DesktopDecision::Direct(origin, "the script '" + url + "' is a file, which Chromium never fetches");
  }
  if (url.find("://") == std::string::npos) return std::nullopt;
  return DesktopDecision::Script(url, origin, "the script at " + url);
}

std::optional<DesktopDecision> FromGnome(const GnomeSettings& g) {
  if (g.mode == "none") return DesktopDecision::Direct("GNOME", "mode 'none'");
  if (g.mode == "auto") return AutoDecision(g.autoconfig_url, "GNOME");
  if (g.mode != "manual") return std::nullopt;
  Manual m;
  m.http = SettingProxy(g.http.host, g.http.port, ProxyKind::kHttp);
  m.https = SettingProxy(g.https.host, g.https.port, ProxyKind::kHttp);
  m.ftp = SettingProxy(g.ftp.host, g.ftp.port, ProxyKind::kHttp);
  m.socks = SettingProxy(g.socks.host, g.socks.port, ProxyKind::kSocks5);
  std::optional<DesktopDecision> d = ManualDecision(m, "GNOME", "manual proxies");
  if (d) {
    d->bypass.style = BypassStyle::kChromium;
    d->bypass.entries = g.ignore_hosts;
  }
  return d;
}

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of(", ", start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<DesktopDecision> FromKde(const KdeSettings& k, const EnvironmentSettings& env) {
  const std::string* type = k.Find("ProxyType");
  if (type == nullptr) return std::nullopt;
  int mode = 0;
  const std::string t(TrimSpace(*type));
  if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() < 4) mode = std::stoi(t);
  if (mode == 2) {
    const std::string* script = k.Find("Proxy Config Script");
    return AutoDecision(script ? std::string(TrimSpace(*script)) : std::string(), "KDE");
  }
  if (mode == 3) return DesktopDecision::Wpad("KDE", "ProxyType=3: automatic discovery");
  if (mode != 1 && mode != 4) return DesktopDecision::Direct("KDE", "ProxyType=" + t);
  const bool indirect = mode == 4;
  // A value, or under ProxyType=4 the variable it names.
  auto value = [&](const char* key) -> std::string {
    const std::string* v = k.Find(key);
    if (v == nullptr) return {};
    std::string text(TrimSpace(*v));
    if (indirect && !text.empty()) {
      const std::string* named = env.FindOtherCaseToo(text);
      text = named ? std::string(TrimSpace(*named)) : std::string();
    }
    if (text.rfind("//:", 0) == 0) return {};
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) text[blank] = ':';
    return text;
  };
  Manual m;
  m.http = SettingProxy(value("httpProxy"), 0, ProxyKind::kHttp);
  m.https = SettingProxy(value("httpsProxy"), 0, ProxyKind::kHttp);
  m.ftp = SettingProxy(value("ftpProxy"), 0, ProxyKind::kHttp);
  m.socks = SettingProxy(value("socksProxy"), 0, ProxyKind::kSocks5);
  std::optional<DesktopDecision> d =
      ManualDecision(m, "KDE", indirect ? "ProxyType=4: proxies from the variables it names" : "ProxyType=1");
  if (!d) return d;
  d->bypass.style = BypassStyle::kChromiumSuffix;
  if (const std::string* list = k.Find("NoProxyFor")) {
    std::vector<std::string> tokens = Tokens(*list);
    if (indirect) {
      const std::string* named = tokens.empty() ? nullptr : env.FindOtherCaseToo(tokens.front());
      tokens = named ? Tokens(*named) : std::vector<std::string>();
    }
    d->bypass.entries = tokens;
  }
  if (const std::string* reversed = k.Find("ReversedException")) {
    const std::string r(TrimSpace(*reversed));
    d->bypass.reversed = r == "true" || (!r.empty() && r.find_first_not_of("0123456789") == std::string::npos &&
                                         r.find_first_not_of('0') != std::string::npos);
  }
  return d;
}

std::optional<ProxyEntry> EnvProxy(const EnvironmentSettings& env, const char* name, ProxyKind kind) {
  const std::string* value = env.FindOtherCaseToo(name);
  if (value == nullptr || value->empty()) return std::nullopt;
  return ChromiumProxy(*value, kind);
}

std::optional<DesktopDecision> FromEnvironment(const EnvironmentSettings& env) {
  if (const std::string* script = env.FindOtherCaseToo("auto_proxy")) {
    if (script->empty()) return DesktopDecision::Wpad("the environment", "auto_proxy is empty: automatic discovery");
    std::optional<DesktopDecision> d = AutoDecision(*script, "the environment");
    if (d) return d;
    return DesktopDecision::Direct("the environment", "auto_proxy '" + *script + "' is not a URL");
  }
  DesktopDecision d = DesktopDecision::Direct("the environment", "");
  d.kind = DesktopDecision::Kind::kManual;
  if (std::optional<ProxyEntry> all = EnvProxy(env, "all_proxy", ProxyKind::kHttp)) {
    d.why = "all_proxy for every scheme";
    d.others = List(all);
  } else {
    const Manual m{EnvProxy(env, "http_proxy", ProxyKind::kHttp), EnvProxy(env, "https_proxy", ProxyKind::kHttp),
                   EnvProxy(env, "ftp_proxy", ProxyKind::kHttp), std::nullopt};
    if (m.http || m.https || m.ftp) {
      d.why = "the per-scheme variables";
      d.by_scheme["http"] = List(m.http);
      d.by_scheme["https"] = List(m.https);
      d.by_scheme["ftp"] = List(m.ftp);
      d.by_scheme["ws"] = d.by_scheme["http"];
      d.by_scheme["wss"] = d.by_scheme["https"];
    } else {
      const std::string* version = env.FindOtherCaseToo("SOCKS_VERSION");
      const ProxyKind kind = version && *version == "4" ? ProxyKind::kSocks4 : ProxyKind::kSocks5;
      std::optional<ProxyEntry> socks = EnvProxy(env, "SOCKS_SERVER", kind);
      if (!socks) {
        const std::string* list = env.FindOtherCaseToo("no_proxy");
        if (list && !list->empty()) return DesktopDecision::Direct("the environment", "only no_proxy is set");
        return std::nullopt;
      }
      d.why = "SOCKS_SERVER for every scheme";
      d.others = List(socks);
    }
  }
  d.bypass.style = BypassStyle::kChromiumSuffix;
  if (const std::string* list = env.FindOtherCaseToo("no_proxy")) {
    if (!list->empty()) d.bypass.entries.push_back(*list);
  }
  return d;
}

}  // namespace

DesktopDecision ChromiumReading(const DesktopSettings& settings) {
  std::optional<DesktopDecision> decision;
  if (settings.desktop == DesktopFamily::kGnome && settings.gnome) decision = FromGnome(*settings.gnome);
  if (settings.desktop == DesktopFamily::kKde && settings.kde) decision = FromKde(*settings.kde, settings.environment);
  if (!decision) decision = FromEnvironment(settings.environment);
  if (!decision) return DesktopDecision::Direct("no settings", "no desktop settings and no proxy variable");
  return *decision;
}

}  // namespace waypost::sources
