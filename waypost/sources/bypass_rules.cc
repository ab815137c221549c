// Firefox's and Chromium's lists of hosts that go direct (see the table in
// the header). Entries that cannot be read are dropped, as both browsers drop
// them, so one typo does not disable the whole list.
#include "waypost/sources/bypass_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

std::string_view Trim(std::string_view text) { return TrimChars(text, " \t\r\n"); }

// A port written in a list: digits only, 1-65535.
std::optional<int> ListPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

int DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

// "host", "host:port", "[v6]", "[v6]:port", or a bare IPv6 literal (several
// colons, no port). False when a port is written but is not one.
bool SplitHostAndPort(std::string_view text, std::string_view& host, int& port) {
  port = 0;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    const std::optional<int> p = ListPort(rest.substr(1));
    if (!p) return false;
    port = *p;
    return true;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    host = text;  // no port, or an IPv6 literal without brackets
    return true;
  }
  host = text.substr(0, colon);
  const std::optional<int> p = ListPort(text.substr(colon + 1));
  if (!p) return false;
  port = *p;
  return true;
}

// '*' matches any run of characters (none included), '?' any one character,
// everything else itself (Chromium's MatchPattern).
bool WildcardMatch(std::string_view text, std::string_view pattern) {
  size_t t = 0;
  size_t p = 0;
  size_t starP = std::string_view::npos;
  size_t starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == text[t] || pattern[p] == '?')) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Firefox's name filter: the host ends with it on a label boundary, so
// "example.com" takes "www.example.com" but not "badexample.com"; a filter
// with a leading dot takes any host ending with it.
bool FirefoxNameMatch(std::string_view host, std::string_view filter) {
  if (!EndsWith(host, filter)) return false;
  return filter.front() == '.' || host.size() == filter.size() || host[host.size() - filter.size() - 1] == '.';
}

// "localhost", "app.localhost", with or without the root's trailing dot.
bool IsLoopbackName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host == "localhost" || EndsWith(host, ".localhost");
}

bool InBlock(const IpBytes& ip, std::string_view block) {
  const std::optional<IpBlock> parsed = ParseIpBlock(block);
  return parsed && parsed->Contains(ip);
}

bool IsLoopbackIp(const IpBytes& ip) { return InBlock(ip, "127.0.0.0/8") || InBlock(ip, "::1"); }

bool IsLinkLocalIp(const IpBytes& ip) { return InBlock(ip, "169.254.0.0/16") || InBlock(ip, "fe80::/10"); }

}  // namespace

UrlParts PartsOf(const UrlTarget& target) {
  // The lists match a trailing dot themselves ("localhost." is loopback).
  return UrlParts{target.scheme, target.host + (target.trailing_dot ? "." : ""), target.port};
}

UrlParts SplitUrl(std::string_view url) {
  url = Trim(url);
  // The request's one parse wherever it reads the URL; what it refuses (no
  // "scheme://", a port that is no port) is read leniently below.
  if (const std::optional<UrlTarget> target = waypost::SplitUrl(url)) return PartsOf(*target);
  UrlParts parts;
  std::string_view rest = url;
  const size_t marker = url.find("://");
  if (marker != std::string_view::npos) {
    parts.scheme = AsciiLower(url.substr(0, marker));
    rest = url.substr(marker + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string_view host;
  int port = 0;
  if (!SplitHostAndPort(rest, host, port)) {
    // A port that is no port: keep the host, use the scheme's port.
    port = 0;
    if (!rest.empty() && rest.front() == '[') {
      host = rest.substr(1, rest.find(']') == std::string_view::npos ? std::string_view::npos : rest.find(']') - 1);
    } else {
      host = rest.substr(0, rest.find(':'));
    }
  }
  parts.host = AsciiLower(host);
  parts.port = port != 0 ? port : DefaultPort(parts.scheme);
  return parts;
}

std::optional<IpBytes> ParseIp(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string copy(text);
  IpBytes ip{};
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    ip[10] = 0xff;
    ip[11] = 0xff;
    std::memcpy(ip.data() + 12, &v4, 4);
    return ip;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    std::memcpy(ip.data(), &v6, 16);
    return ip;
  }
  return std::nullopt;
}

bool IpBlock::Contains(const IpBytes& ip) const {
  int left = bits;
  for (size_t i = 0; i < ip.size() && left > 0; ++i, left -= 8) {
    const uint8_t mask = left >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - left));
    if ((ip[i] & mask) != (base[i] & mask)) return false;
  }
  return true;
}

std::optional<IpBlock> ParseIpBlock(std::string_view text) {
  const size_t slash = text.find('/');
  const std::optional<IpBytes> ip = ParseIp(text.substr(0, slash));
  if (!ip) return std::nullopt;
  const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  IpBlock block;
  block.base = *ip;
  block.bits = 128;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const int bits = std::stoi(std::string(digits));
    if (bits > (v4 ? 32 : 128)) return std::nullopt;
    block.bits = v4 ? bits + 96 : bits;
  }
  return block;
}

FirefoxBypassList::FirefoxBypassList(std::string_view list, bool allowHijackingLocalhost)
    : m_allowLoopback(allowHijackingLocalhost) {
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find_first_of(", \t\r\n", start), list.size());
    const std::string_view token = list.substr(start, end - start);
    start = end + 1;
    if (token.empty()) continue;
    if (StartsWithNoCase(token, "<local>") && token.size() == 7) {
      m_local = true;
      continue;
    }
    std::string_view hostText = token;
    const size_t slash = token.find('/');
    std::string_view mask;
    std::optional<std::string_view> maskPort;  // "2.3.0.0/16:7777": the port after the mask
    if (slash != std::string_view::npos) {
      hostText = token.substr(0, slash);
      mask = token.substr(slash);
      const size_t colon = mask.find(':');
      if (colon != std::string_view::npos) {
        maskPort = mask.substr(colon + 1);
        mask = mask.substr(0, colon);
      }
    }
    std::string_view host;
    Entry entry;
    entry.text = std::string(token);
    if (!SplitHostAndPort(hostText, host, entry.port) || host.empty()) continue;
    if (maskPort) {
      const std::optional<int> port = ListPort(*maskPort);
      if (!port || entry.port != 0) continue;
      entry.port = *port;
    }
    if (ParseIp(host)) {
      // Firefox refuses a mask of 0 rather than let one entry take every
      // address.
      if (mask.find_first_not_of("/0") == std::string_view::npos && mask.size() > 1) continue;
      entry.block = ParseIpBlock(std::string(host) + std::string(mask));
      if (!entry.block) continue;
    } else {
      if (!mask.empty()) continue;  // a mask on a name means nothing
      if (host.front() == '*') host.remove_prefix(1);
      if (host.empty()) continue;
      entry.suffix = AsciiLower(host);
    }
    m_entries.push_back(std::move(entry));
  }
}

bool FirefoxBypassList::Bypasses(const UrlParts& url, std::string* why) const {
  const std::optional<IpBytes> ip = ParseIp(url.host);
  if (!m_allowLoopback && (IsLoopbackName(url.host) || (ip && IsLoopbackIp(*ip)))) {
    if (why != nullptr) *why = "loopback";
    return true;
  }
  if (m_local && !ip && url.host.find('.') == std::string::npos) {
    if (why != nullptr) *why = "<local>";
    return true;
  }
  for (const Entry& entry : m_entries) {
    if (entry.port != 0 && entry.port != url.port) continue;
    const bool match = entry.block ? ip && entry.block->Contains(*ip) : !ip && FirefoxNameMatch(url.host, entry.suffix);
    if (match) {
      if (why != nullptr) *why = entry.text;
      return true;
    }
  }
  return false;
}

ChromeBypassRules::ChromeBypassRules(std::string_view list) {
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find_first_of(",;", start), list.size());
    const std::string_view raw = Trim(list.substr(start, end - start));
    start = end + 1;
    if (raw.empty()) continue;
    Rule rule;
    rule.text = std::string(raw);
    if (raw.size() == 7 && StartsWithNoCase(raw, "<local>")) {
      rule.kind = Rule::Kind::kLocal;
      m_rules.push_back(std::move(rule));
      continue;
    }
    if (raw.size() == 11 && StartsWithNoCase(raw, "<-loopback>")) {
      rule.kind = Rule::Kind::kSubtractImplicit;
      m_rules.push_back(std::move(rule));
      continue;
    }
    std::string_view rest = raw;
    const size_t marker = raw.find("://");
    if (marker != std::string_view::npos) {
      rule.scheme = AsciiLower(raw.substr(0, marker));
      rest = raw.substr(marker + 3);
      if (rule.scheme.empty() || rest.empty()) continue;
    }
    if (rest.find('/') != std::string_view::npos) {
      // An address block, for one scheme or all; no port.
      std::string text(rest);
      if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) continue;
        text.erase(close, 1);
        text.erase(0, 1);
      }
      rule.block = ParseIpBlock(text);
      if (!rule.block) continue;
      m_rules.push_back(std::move(rule));
      continue;
    }
    std::string_view host;
    if (!SplitHostAndPort(rest, host, rule.port) || host.empty()) continue;
    if (const std::optional<IpBytes> ip = ParseIp(host)) {
      rule.block = IpBlock{*ip, 128};
    } else {
      rule.pattern = AsciiLower(host);
      if (rule.pattern.front() == '.') rule.pattern.insert(0, "*");
    }
    m_rules.push_back(std::move(rule));
  }
}

bool ChromeBypassRules::Bypasses(const UrlParts& url, std::string* why) const {
  const std::optional<IpBytes> ip = ParseIp(url.host);
  const bool implicit = IsLoopbackName(url.host) || (ip && (IsLoopbackIp(*ip) || IsLinkLocalIp(*ip)));
  const std::string patternHost = ip && url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  // A later rule overrides an earlier one, so the last rule that says
  // anything decides: "localhost;<-loopback>" proxies localhost,
  // "<-loopback>;localhost" does not.
  for (auto it = m_rules.rbegin(); it != m_rules.rend(); ++it) {
    const Rule& rule = *it;
    if (rule.kind == Rule::Kind::kSubtractImplicit) {
      if (implicit) return false;
      continue;
    }
    if (rule.kind == Rule::Kind::kLocal) {
      if (!ip && url.host.find('.') == std::string::npos) {
        if (why != nullptr) *why = "<local>";
        return true;
      }
      continue;
    }
    if (!rule.scheme.empty() && rule.scheme != url.scheme) continue;
    if (rule.port != 0 && rule.port != url.port) continue;
    // A host pattern is matched against the URL's host as written, IP
    // literals included ("192.168.*" takes http://192.168.1.2/), an IPv6
    // one in its brackets.
    const bool match = rule.block ? ip && rule.block->Contains(*ip) : WildcardMatch(patternHost, rule.pattern);
    if (match) {
      if (why != nullptr) *why = rule.text;
      return true;
    }
  }
  if (implicit && why != nullptr) *why = "loopback";
  return implicit;
}

}  // namespace waypost::sources
