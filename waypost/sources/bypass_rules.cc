// Firefox's and Chromium's lists of hosts that go direct (see the table in
// the header). Entries that cannot be read are dropped, as both browsers drop
// them, so one typo does not disable the whole list.
#include "waypost/sources/bypass_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "waypost/core/host_match.h"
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

// One rule of ProxyBypassRules; nullopt for one Chromium cannot read.
std::optional<BypassRule> ChromiumRule(std::string_view raw, bool suffix) {
  BypassRule rule;
  rule.text = std::string(raw);
  if (EqualsNoCase(raw, "<local>")) {
    rule.kind = BypassRule::Kind::kLocal;
    return rule;
  }
  std::string_view rest = raw;
  const size_t marker = raw.find("://");
  if (marker != std::string_view::npos) {
    rule.scheme = AsciiLower(raw.substr(0, marker));
    rest = raw.substr(marker + 3);
    if (rule.scheme.empty() || rest.empty()) return std::nullopt;
  }
  if (rest.find('/') != std::string_view::npos) {
    std::string block(rest);
    if (!block.empty() && block.front() == '[') {
      const size_t close = block.find(']');
      if (close == std::string::npos) return std::nullopt;
      block.erase(close, 1);
      block.erase(0, 1);
    }
    rule.kind = BypassRule::Kind::kAddress;
    rule.value = AsciiLower(block);
    return rule;
  }
  std::string_view host = rest;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const size_t colon = rest.find(':');
    if (colon != std::string_view::npos && rest.find(':', colon + 1) == std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
  }
  if (!port.empty()) {
    const std::optional<int> number = ParseDecimal(port, 65535);
    if (!number || *number == 0) return std::nullopt;
    rule.port = *number;
  }
  if (host.empty()) return std::nullopt;
  unsigned char bytes[16];
  const std::string name = AsciiLower(host);
  if (ParseAddress(name, bytes) != 0) {
    rule.kind = BypassRule::Kind::kAddress;
    rule.value = name;
    return rule;
  }
  std::string pattern = name.front() == '.' ? "*" + name : name;
  if (suffix && pattern.front() != '*') {
    rule.kind = BypassRule::Kind::kSuffix;
    rule.value = pattern;
    return rule;
  }
  rule.kind = pattern.find_first_of("*?") != std::string::npos ? BypassRule::Kind::kPattern : BypassRule::Kind::kExact;
  rule.value = pattern;
  return rule;
}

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

BypassRules FirefoxBypassRules(std::string_view list, bool allowHijackingLocalhost) {
  BypassRules bypass;
  bypass.loopback = allowHijackingLocalhost ? LoopbackRule::kProxied : LoopbackRule::kDirect;
  bypass.trailing_dot_counts = true;
  bypass.names_skip_addresses = true;
  bool local = false;
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find_first_of(", \t\r\n", start), list.size());
    const std::string_view token = list.substr(start, end - start);
    start = end + 1;
    if (token.empty()) continue;
    if (StartsWithNoCase(token, "<local>") && token.size() == 7) {
      local = true;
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
    BypassRule rule;
    rule.text = std::string(token);
    if (!SplitHostAndPort(hostText, host, rule.port) || host.empty()) continue;
    if (maskPort) {
      const std::optional<int> port = ListPort(*maskPort);
      if (!port || rule.port != 0) continue;
      rule.port = *port;
    }
    if (ParseIp(host)) {
      // Firefox refuses a mask of 0 rather than let one entry take every
      // address.
      if (mask.find_first_not_of("/0") == std::string_view::npos && mask.size() > 1) continue;
      std::string block = AsciiLower(host);
      if (block.size() >= 2 && block.front() == '[' && block.back() == ']') block = block.substr(1, block.size() - 2);
      block += std::string(mask);
      if (!ParseIpBlock(block)) continue;
      rule.kind = BypassRule::Kind::kAddress;
      rule.value = std::move(block);
    } else {
      if (!mask.empty()) continue;  // a mask on a name means nothing
      if (host.front() == '*') host.remove_prefix(1);
      if (host.empty()) continue;
      // "example.com" takes its subdomains but not badexample.com;
      // ".example.com" is a plain ending.
      rule.value = AsciiLower(host);
      rule.kind = rule.value.front() == '.' ? BypassRule::Kind::kSuffix : BypassRule::Kind::kDomain;
    }
    bypass.rules.push_back(std::move(rule));
  }
  // Firefox looks at <local> before the entries, wherever it is listed.
  if (local) bypass.rules.insert(bypass.rules.begin(), BypassRule{BypassRule::Kind::kLocal, "", "", 0, "<local>"});
  return bypass;
}

BypassRules ChromiumBypassRules(const std::vector<std::string>& entries, bool suffix) {
  BypassRules bypass;
  bypass.loopback = LoopbackRule::kDirectLinkLocal;
  bypass.trailing_dot_counts = true;
  for (const std::string& entry : entries) {
    size_t start = 0;
    while (start < entry.size()) {
      const size_t end = std::min(entry.find_first_of(",;", start), entry.size());
      const std::string_view raw = TrimSpace(std::string_view(entry).substr(start, end - start));
      start = end + 1;
      if (raw.empty()) continue;
      if (EqualsNoCase(raw, "<-loopback>")) {
        // Later rules override earlier ones: loopback hosts go direct only
        // by a rule after the last "<-loopback>".
        bypass.loopback = LoopbackRule::kProxied;
        for (BypassRule& earlier : bypass.rules) earlier.except_loopback = true;
        continue;
      }
      if (std::optional<BypassRule> rule = ChromiumRule(raw, suffix)) bypass.rules.push_back(std::move(*rule));
    }
  }
  return bypass;
}

}  // namespace waypost::sources
