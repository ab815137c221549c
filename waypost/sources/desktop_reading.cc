// The desktops' own reading of their settings (see the header).
#include "waypost/sources/desktop_reading.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <string>

#include "waypost/core/host_match.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

ProxyEntryList List(const std::optional<ProxyEntry>& entry) {
  return entry ? ProxyEntryList{*entry} : ProxyEntryList{};
}

// One GNOME child: the host field read as GNOME's dialog takes it (a scheme
// or "user:pass@" in it are no part of the name), the port the port key's.
std::optional<ProxyEntry> GnomeChild(const GnomeHost& child, ProxyKind kind) {
  if (child.host.empty() || child.port < 1 || child.port > 65535) return std::nullopt;
  std::string problem;
  const std::optional<ProxyEntry> parsed = ParseProxyText(child.host, &problem);
  if (!parsed) return std::nullopt;
  ProxyEntry entry{kind, parsed->host, child.port};
  if (kind == ProxyKind::kSocks5 && parsed->kind == ProxyKind::kSocks4) entry.kind = ProxyKind::kSocks4;
  return entry;
}

// A script setting: a bare path is a local script; given the http:// of a
// value without scheme, its first folder would be taken for a host.
std::string ScriptUrl(std::string configured) {
  if (!configured.empty() && configured.front() == '/') configured = "file://" + configured;
  return configured;
}

// One entry of an exception list (the forms are in the header).
std::optional<BypassRule> DesktopRule(std::string_view entry) {
  BypassRule rule;
  rule.text = std::string(entry);
  if (entry == "*") {
    rule.kind = BypassRule::Kind::kAll;
    return rule;
  }
  std::string text = AsciiLower(entry);
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    std::string after = text.substr(close + 1);
    if (!after.empty() && after.front() == ':') {
      const std::optional<int> port = ParseDecimal(std::string_view(after).substr(1), 65535);
      if (!port || *port == 0) return std::nullopt;
      rule.port = *port;
      after.clear();
    }
    text = text.substr(1, close - 1) + after;
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const size_t colon = text.find(':');
    const std::optional<int> port = ParseDecimal(std::string_view(text).substr(colon + 1), 65535);
    if (!port || *port == 0) return std::nullopt;
    rule.port = *port;
    text.resize(colon);
  }
  const size_t slash = text.find('/');
  unsigned char bytes[16];
  const int family = ParseAddress(text.substr(0, slash), bytes);
  if (family != 0) {
    if (slash != std::string::npos) {
      const std::optional<int> bits = ParseDecimal(std::string_view(text).substr(slash + 1), 128);
      if (!bits || *bits > (family == AF_INET ? 32 : 128)) return std::nullopt;
    }
    rule.kind = BypassRule::Kind::kAddress;
    rule.value = text;
    return rule;
  }
  if (slash != std::string::npos) return std::nullopt;  // a block of something that is no address
  // "*.example.com" and ".example.com" are the domain; other stars a pattern.
  if (text.rfind("*.", 0) == 0 && text.find('*', 1) == std::string::npos) {
    text.erase(0, 2);
  } else if (!text.empty() && text.front() == '.') {
    text.erase(0, 1);
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty()) return std::nullopt;
  rule.kind = text.find('*') != std::string::npos ? BypassRule::Kind::kPattern : BypassRule::Kind::kDomain;
  rule.value = text;
  return rule;
}

}  // namespace

BypassRules DesktopBypassRules(const std::vector<std::string>& entries) {
  BypassRules bypass;
  for (const std::string& list : entries) {
    size_t start = 0;
    while (start < list.size()) {
      const size_t end = std::min(list.find_first_of(", \t\r\n", start), list.size());
      const std::string_view entry = std::string_view(list).substr(start, end - start);
      start = end + 1;
      if (entry.empty()) continue;
      if (std::optional<BypassRule> rule = DesktopRule(entry)) bypass.rules.push_back(std::move(*rule));
    }
  }
  return bypass;
}

Decision ReadGnomeAsDesktop(const GnomeSettings& g) {
  if (g.mode == "none") return Decision::Direct("mode 'none'");
  if (g.mode == "auto") {
    if (g.autoconfig_url.empty()) return Decision::Discovery("mode 'auto' without a script URL: automatic discovery");
    return Decision::Script(ScriptUrl(g.autoconfig_url), "mode 'auto': the script at " + g.autoconfig_url);
  }
  if (g.mode != "manual") return Decision::Direct("unknown mode '" + g.mode + "': direct connection");
  ManualProxyRules rules;
  const std::optional<ProxyEntry> http = GnomeChild(g.http, ProxyKind::kHttp);
  const std::optional<ProxyEntry> https = GnomeChild(g.https, ProxyKind::kHttp);
  std::optional<ProxyEntry> ftp = GnomeChild(g.ftp, ProxyKind::kHttp);
  // use-same-proxy is true by default and GNOME's panel never clears it: the
  // http proxy fills in for ftp when it has none of its own.
  if (g.use_same_proxy && http && !ftp) ftp = http;
  rules.http = List(http);
  // An https URL without its own proxy takes the http one, as Firefox does.
  rules.https = https ? List(https) : List(http);
  rules.ftp = List(ftp);
  rules.ws = rules.http;
  rules.wss = rules.https;
  rules.fallback = List(GnomeChild(g.socks, ProxyKind::kSocks5));
  return Decision::Manual(std::move(rules), DesktopBypassRules(g.ignore_hosts), "mode 'manual'");
}

Decision ReadKdeAsDesktop(const KdeSettings& k, const EnvironmentSettings& env) {
  const std::string* found = k.Find("ProxyType");
  const std::string type = found ? std::string(TrimSpace(*found)) : "0";
  if (type == "0") return Decision::Direct("ProxyType=0");
  if (type == "2") {
    const std::string* script = k.Find("Proxy Config Script");
    const std::string url = script ? ScriptUrl(std::string(TrimSpace(*script))) : std::string();
    if (url.empty()) return Decision::Undetermined("ProxyType=2 without a usable Proxy Config Script");
    return Decision::Script(url, "ProxyType=2: the script at " + url);
  }
  if (type == "3") return Decision::Discovery("ProxyType=3: automatic discovery");
  if (type != "1" && type != "4") return Decision::Direct("unknown ProxyType '" + type + "': direct connection");
  const bool indirect = type == "4";
  // A value, or under ProxyType=4 the variable it names.
  auto value = [&](const char* key) -> std::string {
    const std::string* v = k.Find(key);
    if (v == nullptr || v->empty()) return {};
    if (!indirect) return *v;
    const std::string* named = env.Find(*v);
    return named ? *named : std::string();
  };
  auto proxy = [&](const char* key) -> std::optional<ProxyEntry> {
    const std::string text = value(key);
    if (text.empty()) return std::nullopt;
    std::string problem;
    std::optional<ProxyEntry> entry = ParseProxyText(text, &problem);
    // A bare "host:port" in socksProxy is a SOCKS proxy.
    if (entry && std::string(key) == "socksProxy" &&
        (entry->kind == ProxyKind::kHttp || entry->kind == ProxyKind::kHttps)) {
      entry->kind = ProxyKind::kSocks5;
    }
    return entry;
  };
  ManualProxyRules rules;
  rules.http = List(proxy("httpProxy"));
  rules.https = List(proxy("httpsProxy"));
  rules.ftp = List(proxy("ftpProxy"));
  rules.ws = rules.http;
  rules.wss = rules.https;
  rules.fallback = List(proxy("socksProxy"));
  std::vector<std::string> lists;
  const std::string list = value("NoProxyFor");
  if (!list.empty()) lists.push_back(list);
  BypassRules bypass = DesktopBypassRules(lists);
  const std::string* reversed = k.Find("ReversedException");
  bypass.reversed = reversed != nullptr && TrimSpace(*reversed) == "true";
  return Decision::Manual(
      std::move(rules), std::move(bypass),
      indirect ? "ProxyType=4: proxies from the variables it names" : "ProxyType=1: manual proxies");
}

}  // namespace waypost::sources
