// Firefox's reading of the system settings (see the header).
#include "waypost/sources/firefox_reading.h"

#include <memory>
#include <optional>
#include <string>

#include "waypost/sources/proxy_text.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

// A GSettings child as Firefox's SetProxyResultFromGSettings takes it: a host
// and a port that is not 0. The host field's scheme and user information,
// which GNOME's dialog accepts, are no part of the name.
std::optional<ProxyEntry> GnomeProxy(const GnomeHost& child, ProxyKind kind) {
  if (child.host.empty() || child.port <= 0 || child.port > 65535) return std::nullopt;
  const std::optional<ProxyText> parsed = SplitProxyText(child.host);
  if (!parsed || parsed->blank) return std::nullopt;
  return ProxyEntry{kind, parsed->host, child.port};
}

Route List(const std::optional<ProxyEntry>& entry) {
  Route route;
  if (entry) route.list.push_back(*entry);
  return route;
}

DesktopDecision FromGnomeManual(const GnomeSettings& g) {
  if (g.mode != "manual") {
    return DesktopDecision::Direct("GSettings", g.mode == "auto" ? "mode 'auto' without a script URL"
                                                                 : "mode '" + g.mode + "'");
  }
  DesktopDecision d = DesktopDecision::Direct("GSettings", "manual proxies");
  d.kind = DesktopDecision::Kind::kManual;
  const std::optional<ProxyEntry> http = GnomeProxy(g.http, ProxyKind::kHttp);
  const std::optional<ProxyEntry> https = GnomeProxy(g.https, ProxyKind::kHttp);
  const std::optional<ProxyEntry> socks = GnomeProxy(g.socks, ProxyKind::kSocks4);
  d.others = List(socks);
  d.by_scheme["http"] = http ? List(http) : d.others;
  d.by_scheme["https"] = https ? List(https) : http ? List(http) : d.others;
  d.bypass.style = BypassStyle::kFirefoxGnome;
  d.bypass.entries = g.ignore_hosts;
  return d;
}

// The environment's route for one scheme: nullopt when it names no proxy
// for it (GSettings decide), a hand-over when the proxy is not http://.
Route EnvRoute(const EnvironmentSettings& env, const std::string& scheme) {
  const std::string* value = env.FindUpperCaseToo(scheme + "_proxy");
  if (value == nullptr && scheme == "ws") value = env.FindUpperCaseToo("http_proxy");
  if (value == nullptr && scheme == "wss") value = env.FindUpperCaseToo("https_proxy");
  if (value == nullptr) value = env.FindUpperCaseToo("all_proxy");
  Route route;
  if (value == nullptr) {
    route.kind = Route::Kind::kNotMine;
    return route;
  }
  const std::optional<ProxyText> parsed = SplitProxyText(*value);
  if (!parsed || parsed->blank || parsed->scheme != "http") {
    route.kind = Route::Kind::kHandOver;
    return route;
  }
  route.list.push_back(ProxyEntry{ProxyKind::kHttp, AsciiLower(parsed->host), parsed->port.value_or(80)});
  return route;
}

}  // namespace

DesktopDecision FirefoxSystemReading(const DesktopSettings& settings) {
  const std::optional<GnomeSettings>& gnome = settings.gnome;
  if (gnome && gnome->mode == "auto" && !gnome->autoconfig_url.empty()) {
    const std::string& url = gnome->autoconfig_url;
    if (url.front() == '/') {
      return DesktopDecision::Direct("GSettings", "the script '" + url + "' is a bare path, which Firefox never loads");
    }
    return DesktopDecision::Script(url, "GSettings", "mode 'auto': the script at " + url);
  }
  std::shared_ptr<const DesktopDecision> otherwise;
  if (gnome) otherwise = std::make_shared<const DesktopDecision>(FromGnomeManual(*gnome));
  DesktopDecision d = DesktopDecision::Direct("the environment", "the proxy variables, before GSettings");
  d.kind = DesktopDecision::Kind::kManual;
  bool any = false;
  for (const char* scheme : {"http", "https", "ftp", "ws", "wss"}) {
    const Route route = EnvRoute(settings.environment, scheme);
    any = any || route.kind != Route::Kind::kNotMine;
    d.by_scheme[scheme] = route;
  }
  // Any other scheme: only all_proxy can name a proxy for it.
  d.others = EnvRoute(settings.environment, "all");
  any = any || d.others.kind != Route::Kind::kNotMine;
  if (!any) {
    if (otherwise) return *otherwise;
    return DesktopDecision::Direct("no settings", "no GSettings and no proxy variable");
  }
  if (const std::string* list = settings.environment.FindUpperCaseToo("no_proxy")) {
    d.bypass.style = BypassStyle::kFirefoxEnvironment;
    d.bypass.entries.push_back(*list);
  }
  d.otherwise = otherwise;
  return d;
}

}  // namespace waypost::sources
