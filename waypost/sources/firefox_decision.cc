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

BrowserDecision DecideFirefox(const FirefoxProxySettings& s, const UrlParts& url) {
  BrowserDecision d;
  // Firefox checks no_proxies_on, <local> and the loopback rule before it
  // looks at the type, so they hold for a script, WPAD and the system
  // settings as much as for manual proxies.
  if (s.type == 1 || s.type == 2 || s.type == 4 || s.type == 5) {
    FirefoxBypassList bypass(s.no_proxies_on, s.allow_hijacking_localhost);
    std::string why;
    if (bypass.Bypasses(url, &why)) {
      d.kind = BrowserDecision::Kind::kEntries;
      d.entries = {ProxyEntry{}};
      d.why = std::string("Proxy Type: ") + TypeWords(s.type) + "; " + url.host + " is excluded by " +
              (why == "loopback" ? std::string("the loopback rule") : "no_proxies_on entry " + why);
      return d;
    }
  }
  switch (s.type) {
    case 1: {
      const bool http = url.scheme == "http" || url.scheme == "ws";
      const bool https = url.scheme == "https" || url.scheme == "wss";
      d.kind = BrowserDecision::Kind::kEntries;
      if (http && !s.http.empty() && s.http_port > 0) {
        d.entries = {ProxyEntry{ProxyKind::kHttp, s.http, s.http_port}};
        d.why = "Proxy Type: manual proxy; network.proxy.http for " + url.scheme;
      } else if (https && !s.ssl.empty() && s.ssl_port > 0) {
        d.entries = {ProxyEntry{ProxyKind::kHttp, s.ssl, s.ssl_port}};
        d.why = "Proxy Type: manual proxy; network.proxy.ssl for " + url.scheme;
      } else if (!s.socks.empty() && s.socks_port > 0) {
        // Firefox speaks version 5 only when socks_version says 5.
        d.entries = {ProxyEntry{s.socks_version == 5 ? ProxyKind::kSocks5 : ProxyKind::kSocks4, s.socks,
                                s.socks_port}};
        d.why = "Proxy Type: manual proxy; network.proxy.socks for " + url.scheme;
      } else {
        d.entries = {ProxyEntry{}};
        d.why = "Proxy Type: manual proxy; no proxy with a port for " + url.scheme + ": direct connection";
      }
      return d;
    }
    case 2:
      if (s.autoconfig_url.empty()) {
        d.why = "Proxy Type: proxy auto configuration, but network.proxy.autoconfig_url is empty";
        return d;
      }
      d.kind = BrowserDecision::Kind::kScript;
      d.script = s.autoconfig_url;
      d.why = "Proxy Type: proxy auto configuration (" + RedactCredentials(s.autoconfig_url) + ")";
      return d;
    case 4:
      d.kind = BrowserDecision::Kind::kWpad;
      d.why = "Proxy Type: auto-detect (WPAD)";
      return d;
    case 5:
      d.kind = BrowserDecision::Kind::kSystem;
      d.why = "Proxy Type: use system proxy settings";
      return d;
    case 0:
    case 3:
      d.why = "Proxy Type: direct connection";
      break;
    default:
      d.why = "Proxy Type: unknown type " + std::to_string(s.type) + ": direct connection";
      break;
  }
  d.kind = BrowserDecision::Kind::kEntries;
  d.entries = {ProxyEntry{}};
  return d;
}

}  // namespace waypost::sources
