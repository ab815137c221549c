// curl's reading of the environment (see the header).
#include "waypost/sources/curl_reading.h"

#include <memory>
#include <optional>
#include <string>

#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/proxy_text.h"

namespace waypost::sources {

namespace {

// The variable's value; empty counts as unset.
const std::string* Value(const EnvironmentSettings& env, const char* lower, const char* upper) {
  const std::string* value = env.Find(lower);
  if ((value == nullptr || value->empty()) && upper != nullptr) value = env.Find(upper);
  return value != nullptr && !value->empty() ? value : nullptr;
}

// The route a proxy text gives; a text curl refuses hands over to the
// failure, and `refused` names it.
Route ProxyRoute(const std::string& text, std::string* refused) {
  Route route;
  const std::optional<ProxyText> parsed = SplitProxyText(text);
  ProxyKind kind = ProxyKind::kHttp;
  int port = 1080;
  bool known = parsed && !parsed->blank;
  if (known) {
    const std::string& scheme = parsed->scheme;
    if (scheme.empty() || scheme == "http") {
      kind = ProxyKind::kHttp;
    } else if (scheme == "https") {
      kind = ProxyKind::kHttps;
      port = 443;
    } else if (scheme == "socks5" || scheme == "socks5h") {
      kind = ProxyKind::kSocks5;
    } else if (scheme == "socks4" || scheme == "socks4a" || scheme == "socks") {
      kind = ProxyKind::kSocks4;
    } else {
      known = false;
    }
  }
  if (!known) {
    *refused = RedactProxyText(text);
    route.kind = Route::Kind::kHandOver;
    return route;
  }
  route.list.push_back(ProxyEntry{kind, parsed->host, parsed->port.value_or(port)});
  return route;
}

}  // namespace

DesktopDecision CurlReading(const EnvironmentSettings& env) {
  DesktopDecision d = DesktopDecision::Direct("the environment", "the proxy variables, as curl reads them");
  d.kind = DesktopDecision::Kind::kManual;
  std::string refused;
  bool any = false;
  const std::string* all = Value(env, "all_proxy", "ALL_PROXY");
  auto route = [&](const std::string* value) {
    if (value == nullptr) value = all;
    if (value == nullptr) return Route{};
    any = true;
    return ProxyRoute(*value, &refused);
  };
  const std::string* http = Value(env, "http_proxy", nullptr);
  const std::string* https = Value(env, "https_proxy", "HTTPS_PROXY");
  d.by_scheme["http"] = route(http);
  d.by_scheme["https"] = route(https);
  d.by_scheme["ftp"] = route(Value(env, "ftp_proxy", "FTP_PROXY"));
  const std::string* ws = Value(env, "ws_proxy", "WS_PROXY");
  d.by_scheme["ws"] = route(ws != nullptr ? ws : http);
  const std::string* wss = Value(env, "wss_proxy", "WSS_PROXY");
  d.by_scheme["wss"] = route(wss != nullptr ? wss : https);
  d.others = route(nullptr);
  if (!refused.empty()) {
    // curl reads no_proxy first, then fails on the proxy it cannot use.
    d.otherwise = std::make_shared<const DesktopDecision>(DesktopDecision::Undetermined(
        "the environment", "curl refuses the proxy '" + refused + "': the transfer fails"));
  }
  if (!any) return DesktopDecision::Direct("the environment", "no proxy variable is set");
  if (const std::string* list = Value(env, "no_proxy", "NO_PROXY")) d.bypass.entries.push_back(*list);
  return d;
}

}  // namespace waypost::sources
