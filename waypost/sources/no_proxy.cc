// Exception lists: parsed once into rules, matched per URL without resolving
// names (curl, Chromium and the desktops never resolve for this either).
#include "waypost/sources/no_proxy.h"

#include "waypost/util/strings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace waypost {

NoProxyRules NoProxyRules::Parse(std::string_view list) { return Parse(list, true); }

NoProxyRules NoProxyRules::ParseEnvironment(std::string_view list) {
  if (list == "*") return Parse(list, true);
  return Parse(list, false);
}

NoProxyRules NoProxyRules::Parse(std::string_view list, bool starEntries) {
  NoProxyRules rules;
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find_first_of(", \t\r\n", start), list.size());
    const std::string_view entry = list.substr(start, end - start);
    if (!entry.empty() && (starEntries || entry != "*")) rules.Add(entry);
    start = end + 1;
  }
  return rules;
}

NoProxyRules NoProxyRules::FromEntries(const std::vector<std::string>& entries) {
  NoProxyRules rules;
  for (const std::string& entry : entries) {
    // GNOME users sometimes put several entries in one string.
    NoProxyRules part = Parse(entry);
    rules.m_rules.insert(rules.m_rules.end(), part.m_rules.begin(), part.m_rules.end());
  }
  return rules;
}

void NoProxyRules::Add(std::string_view entry) {
  Rule rule;
  if (entry == "*") {
    rule.kind = Rule::Kind::kAll;
    m_rules.push_back(rule);
    return;
  }
  std::string text = AsciiLower(entry);
  // A port: "[v6]:p", "v4:p" or "name:p"; an unbracketed text with several
  // colons is an IPv6 literal, never a port.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return;
    std::string after = text.substr(close + 1);  // "", ":port" or "/bits"
    if (!after.empty() && after.front() == ':') {
      const std::optional<int> port = ParseDecimal(after.substr(1), 65535);
      if (!port || *port == 0) return;
      rule.port = *port;
      after.clear();
    }
    text = text.substr(1, close - 1) + after;
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const size_t colon = text.find(':');
    const std::optional<int> port = ParseDecimal(text.substr(colon + 1), 65535);
    if (!port || *port == 0) return;
    rule.port = *port;
    text.resize(colon);
  }
  // An address or a CIDR block.
  std::string address = text;
  int bits = -1;
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    address = text.substr(0, slash);
    const std::optional<int> n = ParseDecimal(text.substr(slash + 1), 128);
    if (!n) return;
    bits = *n;
  }
  rule.family = ParseAddress(address, rule.bytes);
  if (rule.family != 0) {
    const int maxBits = rule.family == AF_INET ? 32 : 128;
    if (bits > maxBits) return;
    rule.kind = Rule::Kind::kAddress;
    rule.prefix_bits = bits < 0 ? maxBits : bits;
    m_rules.push_back(rule);
    return;
  }
  if (slash != std::string::npos) return;  // a block of something that is no address
  // "*.example.com" and ".example.com" are suffixes; other stars make a
  // pattern ("*.corp.*").
  if (text.rfind("*.", 0) == 0 && text.find('*', 1) == std::string::npos) {
    text.erase(0, 2);
  } else if (!text.empty() && text.front() == '.') {
    text.erase(0, 1);
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty()) return;
  rule.kind = text.find('*') != std::string::npos ? Rule::Kind::kPattern : Rule::Kind::kName;
  rule.name = text;
  m_rules.push_back(rule);
}

bool NoProxyRules::Matches(const UrlTarget& target) const {
  unsigned char bytes[16]{};
  const int family = ParseAddress(target.host, bytes);
  for (const Rule& rule : m_rules) {
    if (rule.port != 0 && rule.port != target.port) continue;
    switch (rule.kind) {
      case Rule::Kind::kAll:
        return true;
      case Rule::Kind::kAddress:
        if (family == rule.family && PrefixEqual(bytes, rule.bytes, rule.prefix_bits)) return true;
        break;
      case Rule::Kind::kPattern:
        if (GlobMatch(rule.name, target.host)) return true;
        break;
      case Rule::Kind::kName: {
        const std::string& host = target.host;
        if (host == rule.name) return true;
        // A suffix on a dot boundary: "www.example.com", never "nonexample.com".
        if (family == 0 && host.size() > rule.name.size() &&
            host.compare(host.size() - rule.name.size(), rule.name.size(), rule.name) == 0 &&
            host[host.size() - rule.name.size() - 1] == '.') {
          return true;
        }
        break;
      }
    }
  }
  return false;
}

}  // namespace waypost
