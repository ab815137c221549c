// Firefox's reading of the system settings (see the header).
#include "waypost/sources/firefox_reading.h"

#include <optional>
#include <string>
#include <vector>

#include "waypost/core/host_match.h"
#include "waypost/sources/proxy_text.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

constexpr const char* kSchemes[] = {"http", "https", "ftp", "ws", "wss"};

// A GSettings child as Firefox's SetProxyResultFromGSettings takes it: a host
// and a port that is not 0. The host field's scheme and user information,
// which GNOME's dialog accepts, are no part of the name.
std::optional<ProxyEntry> GnomeProxy(const GnomeHost& child, ProxyKind kind) {
  if (child.host.empty() || child.port <= 0 || child.port > 65535) return std::nullopt;
  const std::optional<ProxyText> parsed = SplitProxyText(child.host);
  if (!parsed || parsed->blank) return std::nullopt;
  return ProxyEntry{kind, AsciiLower(parsed->host), child.port};
}

ProxyEntryList List(const std::optional<ProxyEntry>& entry) {
  return entry ? ProxyEntryList{*entry} : ProxyEntryList{};
}

// What the environment says for one scheme.
struct EnvRoute {
  enum class Kind {
    kNone,      // no variable for the scheme: GSettings decide
    kUnusable,  // a variable Firefox cannot use: no_proxy, then GSettings
    kProxy,     // `proxy`, unless no_proxy says direct
  };
  Kind kind = Kind::kNone;
  ProxyEntry proxy;
};

EnvRoute RouteFor(const EnvironmentSettings& env, const std::string& scheme) {
  const std::string* value = env.FindUpperCaseToo(scheme + "_proxy");
  if (value == nullptr && scheme == "ws") value = env.FindUpperCaseToo("http_proxy");
  if (value == nullptr && scheme == "wss") value = env.FindUpperCaseToo("https_proxy");
  if (value == nullptr) value = env.FindUpperCaseToo("all_proxy");
  EnvRoute route;
  if (value == nullptr) return route;
  const std::optional<ProxyText> parsed = SplitProxyText(*value);
  if (!parsed || parsed->blank || parsed->scheme != "http") {
    route.kind = EnvRoute::Kind::kUnusable;
    return route;
  }
  route.kind = EnvRoute::Kind::kProxy;
  route.proxy = ProxyEntry{ProxyKind::kHttp, AsciiLower(parsed->host), parsed->port.value_or(80)};
  return route;
}

// no_proxy as IsInNoProxyList reads it, for one scheme: '*' as the whole
// value; else the blanks dropped, entries apart by commas, each a plain
// suffix of the host with an optional ":port".
void AddNoProxy(const std::string& value, const std::string& scheme, std::vector<BypassRule>& rules) {
  if (value == "*") {
    rules.push_back(BypassRule{BypassRule::Kind::kAll, "", scheme, 0, "*"});
    return;
  }
  std::string list;
  for (char c : value) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') list += c;
  }
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    const std::string entry = list.substr(start, end - start);
    start = end + 1;
    std::string host = entry;
    int port = 0;
    const size_t colon = entry.find(':');
    if (colon != std::string::npos) {
      host = entry.substr(0, colon);
      const std::optional<int> number = ParseDecimal(std::string_view(entry).substr(colon + 1), 65535);
      if (!number || *number == 0) continue;  // a port that is none matches no URL
      port = *number;
    }
    // An empty entry would be a suffix of every host.
    if (host.empty()) continue;
    rules.push_back(BypassRule{BypassRule::Kind::kSuffix, AsciiLower(host), scheme, port, entry});
  }
}

// ignore-hosts as HostIgnoredByProxy reads them, for one scheme: the host
// itself, "*suffix", or an address or block.
void AddIgnoreHosts(const std::vector<std::string>& entries, const std::string& scheme,
                    std::vector<BypassRule>& rules) {
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    const std::string lower = AsciiLower(TrimSpace(entry));
    if (lower.empty()) continue;
    if (lower.front() == '*') {
      rules.push_back(BypassRule{BypassRule::Kind::kSuffix, lower.substr(1), scheme, 0, entry});
      continue;
    }
    const size_t slash = lower.find('/');
    unsigned char bytes[16];
    const int family = ParseAddress(lower.substr(0, slash), bytes);
    if (family != 0) {
      std::string block = lower;
      if (slash != std::string::npos && !ParseDecimal(std::string_view(lower).substr(slash + 1), 128)) {
        block = lower.substr(0, slash);  // a bad mask is the address alone
      }
      rules.push_back(BypassRule{BypassRule::Kind::kAddress, block, scheme, 0, entry});
      continue;
    }
    rules.push_back(BypassRule{BypassRule::Kind::kExact, lower, scheme, 0, entry});
  }
}

// GSettings' manual proxies for a scheme: http the http proxy; https the
// https one, else the http one; then the SOCKS host, as SOCKS4.
ProxyEntryList GnomeList(const GnomeSettings& g, const std::string& scheme) {
  const std::optional<ProxyEntry> socks = GnomeProxy(g.socks, ProxyKind::kSocks4);
  std::optional<ProxyEntry> own;
  if (scheme == "http") own = GnomeProxy(g.http, ProxyKind::kHttp);
  if (scheme == "https") {
    own = GnomeProxy(g.https, ProxyKind::kHttp);
    if (!own) own = GnomeProxy(g.http, ProxyKind::kHttp);
  }
  return List(own ? own : socks);
}

ProxyEntryList* ListOf(ManualProxyRules& rules, const std::string& scheme) {
  if (scheme == "http") return &rules.http;
  if (scheme == "https") return &rules.https;
  if (scheme == "ftp") return &rules.ftp;
  if (scheme == "ws") return &rules.ws;
  return &rules.wss;
}

}  // namespace

Decision ReadAsFirefox(const DesktopSettings& settings) {
  const std::optional<GnomeSettings>& gnome = settings.gnome;
  if (gnome && gnome->mode == "auto" && !gnome->autoconfig_url.empty()) {
    const std::string& url = gnome->autoconfig_url;
    if (url.front() == '/') {
      return Decision::Direct("GSettings: the script '" + url + "' is a bare path, which Firefox never loads");
    }
    return Decision::Script(url, "GSettings: mode 'auto': the script at " + url);
  }
  const EnvironmentSettings& env = settings.environment;
  const bool manual = gnome && gnome->mode == "manual";
  const std::string* noProxy = env.FindUpperCaseToo("no_proxy");
  ManualProxyRules rules;
  BypassRules bypass;
  bool fromEnv = false;
  bool fromGnome = false;
  for (const char* name : kSchemes) {
    const std::string scheme = name;
    const EnvRoute route = RouteFor(env, scheme);
    if (route.kind != EnvRoute::Kind::kNone && noProxy != nullptr) AddNoProxy(*noProxy, scheme, bypass.rules);
    if (route.kind == EnvRoute::Kind::kProxy) {
      *ListOf(rules, scheme) = {route.proxy};
      fromEnv = true;
      continue;
    }
    fromEnv = fromEnv || route.kind == EnvRoute::Kind::kUnusable;
    if (!manual) continue;
    *ListOf(rules, scheme) = GnomeList(*gnome, scheme);
    AddIgnoreHosts(gnome->ignore_hosts, scheme, bypass.rules);
    fromGnome = true;
  }
  // A scheme Firefox knows no variable of: all_proxy, else GSettings' SOCKS.
  const EnvRoute all = RouteFor(env, "all");
  if (all.kind == EnvRoute::Kind::kProxy) {
    rules.fallback = {all.proxy};
  } else if (manual) {
    rules.fallback = GnomeList(*gnome, "");
  }
  if (!fromEnv && !fromGnome) {
    if (gnome) return Decision::Direct("GSettings: mode '" + gnome->mode + "', and no proxy variable");
    return Decision::Direct("no GSettings and no proxy variable");
  }
  std::string why = fromEnv && fromGnome ? "the proxy variables, then GSettings' manual proxies"
                    : fromEnv            ? "the proxy variables, before GSettings"
                                         : "GSettings' manual proxies";
  // A scheme left without a proxy goes direct in Firefox, where an empty
  // list would take the fallback.
  for (const char* name : kSchemes) {
    ProxyEntryList& list = *ListOf(rules, name);
    if (list.empty() && !rules.fallback.empty()) list = {ProxyEntry{}};
  }
  return Decision::Manual(std::move(rules), std::move(bypass), std::move(why));
}

}  // namespace waypost::sources
