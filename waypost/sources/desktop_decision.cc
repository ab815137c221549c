// Decisions to answers, and the bypass lists as each consumer reads them
// (see the table in the header).
#include "waypost/sources/desktop_decision.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/no_proxy.h"
#include "waypost/sources/wpad.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return suffix.size() <= text.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string Join(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& entry : entries) out += (out.empty() ? "" : ",") + entry;
  return out;
}

// A rule of a Chromium list made to match by suffix, as Chromium rewrites
// the environment's and KDE's lists: a name pattern gets a leading '*';
// addresses, blocks and the special rules stay.
std::string SuffixRule(std::string_view rule) {
  rule = TrimSpace(rule);
  if (rule.empty() || rule.front() == '<') return std::string(rule);
  std::string_view scheme;
  std::string_view rest = rule;
  const size_t marker = rule.find("://");
  if (marker != std::string_view::npos) {
    scheme = rule.substr(0, marker + 3);
    rest = rule.substr(marker + 3);
  }
  if (rest.empty() || rest.front() == '*' || rest.front() == '[' || rest.find('/') != std::string_view::npos) {
    return std::string(rule);
  }
  const size_t colon = rest.find(':');
  const std::string_view host = colon != std::string_view::npos && rest.find(':', colon + 1) == std::string_view::npos
                                    ? rest.substr(0, colon)
                                    : rest;
  if (ParseIp(host)) return std::string(rule);
  return std::string(scheme) + "*" + std::string(rest);
}

// Firefox's no_proxy (IsInNoProxyList): '*' as the whole value; else the
// blanks dropped, entries apart by commas, each a plain suffix of the host
// with an optional ":port".
bool FirefoxEnvironmentMatches(std::string_view value, const UrlParts& url, std::string* why) {
  if (value == "*") {
    if (why) *why = "*";
    return true;
  }
  std::string list;
  for (char c : value) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') list += c;
  }
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    std::string_view entry = std::string_view(list).substr(start, end - start);
    start = end + 1;
    // An empty entry would be a suffix of every host.
    if (entry.empty()) continue;
    std::string_view host = entry;
    const size_t colon = entry.find(':');
    if (colon != std::string_view::npos) {
      host = entry.substr(0, colon);
      const std::string_view digits = entry.substr(colon + 1);
      int port = 0;
      bool ok = !digits.empty() && digits.size() <= 5;
      for (char c : digits) {
        if (c < '0' || c > '9') ok = false;
        port = port * 10 + (c - '0');
      }
      if (!ok || port != url.port) continue;
    }
    if (!host.empty() && EndsWithNoCase(url.host, host)) {
      if (why) *why = std::string(entry);
      return true;
    }
  }
  return false;
}

// Firefox's ignore-hosts (HostIgnoredByProxy): the host itself, "*suffix",
// or an address or block ("10.0.0.0/8", a v4 block of bits + 96).
bool FirefoxGnomeMatches(const std::vector<std::string>& entries, const UrlParts& url, std::string* why) {
  const std::optional<IpBytes> hostIp = ParseIp(url.host);
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    bool match = EqualsNoCase(entry, url.host) ||
                 (entry.front() == '*' && EndsWithNoCase(url.host, std::string_view(entry).substr(1)));
    if (!match && hostIp) {
      const size_t slash = entry.find('/');
      const std::string address = entry.substr(0, slash);
      int bits = 128;
      if (slash != std::string::npos) {
        const std::string digits = entry.substr(slash + 1);
        if (!digits.empty() && digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos) {
          bits = std::stoi(digits);
        }
      }
      if (const std::optional<IpBytes> ip = ParseIp(address)) {
        const bool v4 = address.find(':') == std::string::npos;
        if (v4 && slash != std::string::npos) bits = bits <= 32 ? bits + 96 : -1;
        if (bits >= 0 && bits <= 128) match = IpBlock{*ip, bits}.Contains(*hostIp);
      }
    }
    if (match) {
      if (why) *why = entry;
      return true;
    }
  }
  return false;
}

bool CurlHostMatches(std::string_view token, std::string_view name) {
  if (!token.empty() && token.back() == '.') token.remove_suffix(1);
  if (!token.empty() && token.front() == '.') token.remove_prefix(1);
  if (token.size() == name.size()) return EqualsNoCase(token, name);
  if (token.size() < name.size()) {
    return name[name.size() - token.size() - 1] == '.' && EqualsNoCase(name.substr(name.size() - token.size()), token);
  }
  return false;
}

bool CurlIpMatches(int family, std::string_view token, const std::string& name) {
  if (token.size() >= 128) return false;
  std::string check(token);
  unsigned bits = 0;
  const size_t slash = check.find('/');
  if (slash != std::string::npos) {
    const std::string digits = check.substr(slash + 1);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    bits = static_cast<unsigned>(std::stoi(digits));
    if (bits > 128) return false;
    check.resize(slash);
  }
  unsigned char address[16];
  unsigned char network[16];
  if (inet_pton(family, name.c_str(), address) != 1 || inet_pton(family, check.c_str(), network) != 1) return false;
  if (family == AF_INET) {
    if (bits > 32) return false;
    // No bits (or 32): the address itself.
    if (bits == 0 || bits == 32) return std::memcmp(address, network, 4) == 0;
    uint32_t a = 0;
    uint32_t n = 0;
    std::memcpy(&a, address, 4);
    std::memcpy(&n, network, 4);
    const uint32_t mask = 0xffffffffu << (32 - bits);
    return ((ntohl(a) ^ ntohl(n)) & mask) == 0;
  }
  if (bits == 0) bits = 128;
  const unsigned bytes = bits / 8;
  const unsigned rest = bits & 7;
  if (bytes > 16 || (bytes == 16 && rest != 0)) return false;
  if (bytes != 0 && std::memcmp(address, network, bytes) != 0) return false;
  if (rest != 0 && ((address[bytes] ^ network[bytes]) & (0xff << (8 - rest))) != 0) return false;
  return true;
}

// curl's no_proxy (lib/noproxy.c): '*' as the whole value; else entries
// apart by commas (blanks around them allowed; a blank where a comma should
// be ends the list), each a name matched on a dot boundary (leading and
// trailing dots ignored) or, for an address, an address or block.
bool CurlMatches(std::string_view list, const UrlParts& url, std::string* why) {
  std::string_view name = url.host;
  if (name.empty() || list.empty()) return false;
  if (list == "*") {
    if (why) *why = "*";
    return true;
  }
  const std::string host(name);
  unsigned char scratch[16];
  int family = 0;
  if (inet_pton(AF_INET, host.c_str(), scratch) == 1) {
    family = AF_INET;
  } else if (inet_pton(AF_INET6, host.c_str(), scratch) == 1) {
    family = AF_INET6;
  } else if (name.back() == '.') {
    name.remove_suffix(1);
  }
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t p = 0;
  while (p < list.size()) {
    while (p < list.size() && blank(list[p])) ++p;
    const size_t start = p;
    while (p < list.size() && !blank(list[p]) && list[p] != ',') ++p;
    const std::string_view token = list.substr(start, p - start);
    if (!token.empty()) {
      const bool match = family == 0 ? CurlHostMatches(token, name) : CurlIpMatches(family, token, host);
      if (match) {
        if (why) *why = std::string(token);
        return true;
      }
    }
    while (p < list.size() && blank(list[p])) ++p;
    if (p >= list.size() || list[p] != ',') break;
    while (p < list.size() && list[p] == ',') ++p;
  }
  return false;
}

bool ListMatches(const BypassList& list, const UrlParts& url, std::string* why) {
  switch (list.style) {
    case BypassStyle::kChromium:
      return ChromeBypassRules(Join(list.entries)).Bypasses(url, why);
    case BypassStyle::kChromiumSuffix: {
      std::string rules;
      for (const std::string& entry : list.entries) {
        size_t start = 0;
        while (start < entry.size()) {
          const size_t end = std::min(entry.find_first_of(",;", start), entry.size());
          rules += (rules.empty() ? "" : ",") + SuffixRule(std::string_view(entry).substr(start, end - start));
          start = end + 1;
        }
      }
      return ChromeBypassRules(rules).Bypasses(url, why);
    }
    case BypassStyle::kFirefoxEnvironment:
      for (const std::string& entry : list.entries) {
        if (FirefoxEnvironmentMatches(entry, url, why)) return true;
      }
      return false;
    case BypassStyle::kFirefoxGnome:
      return FirefoxGnomeMatches(list.entries, url, why);
    case BypassStyle::kCurl:
      for (const std::string& entry : list.entries) {
        if (CurlMatches(entry, url, why)) return true;
      }
      return false;
  }
  return false;
}

}  // namespace

bool BypassList::SendsDirect(const UrlParts& url, std::string* why) const {
  std::string entry;
  const bool listed = ListMatches(*this, url, &entry);
  if (why) {
    if (reversed) {
      *why = listed ? "listed (" + entry + "), so it uses the proxy" : "not in the list of hosts that use the proxy";
    } else {
      *why = listed ? "in the exception list (" + entry + ")" : "";
    }
  }
  return listed != reversed;
}

DesktopDecision DesktopDecision::Direct(std::string origin, std::string why) {
  DesktopDecision d;
  d.kind = Kind::kDirect;
  d.origin = std::move(origin);
  d.why = std::move(why);
  return d;
}

DesktopDecision DesktopDecision::Wpad(std::string origin, std::string why) {
  DesktopDecision d = Direct(std::move(origin), std::move(why));
  d.kind = Kind::kWpad;
  return d;
}

DesktopDecision DesktopDecision::Script(std::string url, std::string origin, std::string why) {
  DesktopDecision d = Direct(std::move(origin), std::move(why));
  d.kind = Kind::kScript;
  d.script = std::move(url);
  return d;
}

DesktopDecision DesktopDecision::Undetermined(std::string origin, std::string why) {
  DesktopDecision d = Direct(std::move(origin), std::move(why));
  d.kind = Kind::kUndetermined;
  return d;
}

namespace {

std::string DescribeRoute(const Route& route) {
  switch (route.kind) {
    case Route::Kind::kHandOver:
      return "hand-over";
    case Route::Kind::kNotMine:
      return "not-mine";
    case Route::Kind::kList:
      break;
  }
  if (route.list.empty()) return "-";
  std::string out;
  for (const ProxyEntry& entry : route.list) out += (out.empty() ? "" : ";") + FormatProxyEntry(entry);
  return out;
}

const char* StyleName(BypassStyle style) {
  switch (style) {
    case BypassStyle::kChromium:
      return "chromium";
    case BypassStyle::kChromiumSuffix:
      return "chromium-suffix";
    case BypassStyle::kFirefoxEnvironment:
      return "firefox-env";
    case BypassStyle::kFirefoxGnome:
      return "firefox-gnome";
    case BypassStyle::kCurl:
      break;
  }
  return "curl";
}

}  // namespace

std::string Describe(const DesktopDecision& decision) {
  switch (decision.kind) {
    case DesktopDecision::Kind::kDirect:
      return "direct";
    case DesktopDecision::Kind::kWpad:
      return "wpad";
    case DesktopDecision::Kind::kScript:
      return "script " + decision.script;
    case DesktopDecision::Kind::kUndetermined:
      return "undetermined";
    case DesktopDecision::Kind::kManual:
      break;
  }
  std::string out = "manual";
  for (const auto& [scheme, route] : decision.by_scheme) out += " " + scheme + "=" + DescribeRoute(route);
  out += " others=" + DescribeRoute(decision.others);
  if (!decision.bypass.entries.empty() || decision.bypass.reversed) {
    out += std::string(" bypass") + (decision.bypass.reversed ? "-reversed" : "") + "=" +
           StyleName(decision.bypass.style) + "[" + Join(decision.bypass.entries) + "]";
  }
  if (decision.otherwise) out += " otherwise=(" + Describe(*decision.otherwise) + ")";
  return out;
}

ProxyAnswer ResolveDesktopDecision(const char* who, const DesktopDecision& decision, const ProxyRequest& request,
                                   SourceServices& services) {
  Diagnostics& diagnostics = services.diagnostics;
  diagnostics.Report("%s: %s: %s", who, decision.origin.c_str(), decision.why.c_str());
  switch (decision.kind) {
    case DesktopDecision::Kind::kDirect:
      return ProxyAnswer::Direct();
    case DesktopDecision::Kind::kWpad:
      return DetectWpad(who, request, services);
    case DesktopDecision::Kind::kScript: {
      const std::string location = services.scripts.ScriptLocation(decision.script);
      if (location.empty()) {
        diagnostics.Report("%s: '%s' names no script: undetermined", who, decision.script.c_str());
        return ProxyAnswer::Undetermined();
      }
      return services.scripts.Decide(request, location, ScriptOptions{});
    }
    case DesktopDecision::Kind::kManual: {
      // The host the browser connects to: a backslash ends it, as browsers
      // read http(s) URLs, so "http://evil.example\\.corp.example/" is not
      // a host of corp.example.
      const std::optional<UrlTarget> target = waypost::SplitUrl(request.url);
      if (!target || target->host.empty()) {
        diagnostics.Report("%s: cannot read the host of '%s': undetermined", who, request.url);
        return ProxyAnswer::Undetermined();
      }
      const UrlParts url{target->scheme, target->host, target->port};
      const auto it = decision.by_scheme.find(url.scheme);
      const Route& route = it != decision.by_scheme.end() ? it->second : decision.others;
      if (route.kind != Route::Kind::kNotMine) {
        std::string why;
        if (decision.bypass.SendsDirect(url, &why)) {
          diagnostics.Report("%s: %s is %s: direct connection", who, url.host.c_str(), why.c_str());
          return ProxyAnswer::Direct();
        }
      }
      if (route.kind != Route::Kind::kList) {
        if (!decision.otherwise) {
          diagnostics.Report("%s: nothing else is set for %s: direct connection", who, url.scheme.c_str());
          return ProxyAnswer::Direct();
        }
        return ResolveDesktopDecision(who, *decision.otherwise, request, services);
      }
      if (route.list.empty() || route.list.front().kind == ProxyKind::kDirect) {
        diagnostics.Report("%s: no proxy for %s: direct connection", who, url.scheme.c_str());
        return ProxyAnswer::Direct();
      }
      ProxyAnswer answer = AnswerForEntry(who, route.list.front(), request, diagnostics);
      answer.entries = route.list;
      return answer;
    }
    case DesktopDecision::Kind::kUndetermined:
      break;
  }
  return ProxyAnswer::Undetermined();
}

}  // namespace waypost::sources
