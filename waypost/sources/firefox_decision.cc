// What Firefox does with its proxy preferences for one URL (see the header).
#include "waypost/sources/firefox_decision.h"

#include <string>

#include "waypost/sources/bypass_rules.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

const char* TypeWords(int type) {
  switch (type) {
    case 1:
      return "manual proxy";
    case 2:
      return "proxy auto configuration";
    case 4:
      return "auto-detect (WPAD)";
    case 5:
      return "use system proxy settings";
    default:
      break;
  }
  return "direct connection";
}

}  // namespace

Decision DecideFirefox(const FirefoxProxySettings& s) {
  const std::string type = std::string("Proxy Type: ") + TypeWords(s.type);
  Decision d;
  switch (s.type) {
    case 1: {
      ManualProxyRules manual;
      if (!s.http.empty() && s.http_port > 0)
        manual.http = manual.ws = {ProxyEntry{ProxyKind::kHttp, s.http, s.http_port}};
      if (!s.ssl.empty() && s.ssl_port > 0)
        manual.https = manual.wss = {ProxyEntry{ProxyKind::kHttp, s.ssl, s.ssl_port}};
      if (!s.socks.empty() && s.socks_port > 0) {
        // Firefox speaks version 5 only when socks_version says 5.
        manual.fallback = {
            ProxyEntry{s.socks_version == 5 ? ProxyKind::kSocks5 : ProxyKind::kSocks4, s.socks, s.socks_port}};
      }
      d = Decision::Manual(std::move(manual), {}, type);
      break;
    }
    case 2:
      d = s.autoconfig_url.empty()
              ? Decision::Undetermined(type + ", but network.proxy.autoconfig_url is empty")
              : Decision::Script(s.autoconfig_url, type + " (" + RedactCredentials(s.autoconfig_url) + ")");
      break;
    case 4:
      d = Decision::Discovery(type);
      break;
    case 5:
      d = Decision::System(type);
      break;
    case 0:
    case 3:
      return Decision::Direct(type);
    default:
      return Decision::Direct("Proxy Type: unknown type " + std::to_string(s.type) + ": direct connection");
  }
  // Firefox checks no_proxies_on, <local> and the loopback rule before it
  // looks at the type, so they hold for a script, WPAD and the system
  // settings as much as for manual proxies.
  d.bypass = FirefoxBypassRules(s.no_proxies_on, s.allow_hijacking_localhost);
  return d;
}

}  // namespace waypost::sources
