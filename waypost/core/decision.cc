// Decisions as data: their makers, the scheme choice of manual proxies and
// the one matcher of bypass rules (see the header).
#include "waypost/core/decision.h"

#include <arpa/inet.h>

#include "waypost/core/host_match.h"
#include "waypost/core/request_url.h"

namespace waypost {

namespace {

// The size check must come first: with a longer suffix the subtraction would wrap around and
// compare would throw. An empty suffix fits any text.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ParseAddress gives the address family, or 0 when the text is no address. The bytes are not used
// here, but the buffer needs 16 for IPv6.
bool IsIpLiteral(const std::string& host) {
  unsigned char bytes[16];
  return ParseAddress(host, bytes) != 0;
}

// Whether `host` is one of the loopback (and, with `linkLocal`, link-local)
// destinations browsers never send through a proxy.
bool IsLoopback(const std::string& host, bool linkLocal) {
  // The dot is part of the suffix, so "app.localhost" counts and "mylocalhost" does not.
  if (host == "localhost" || EndsWith(host, ".localhost")) return true;
  unsigned char bytes[16];
  const int family = ParseAddress(host, bytes);
  if (family == AF_INET) {
    if (bytes[0] == 127) return true;
    return linkLocal && bytes[0] == 169 && bytes[1] == 254;
  }
  if (family == AF_INET6) {
    // An IPv4-mapped address ("::ffff:127.0.0.1") is the IPv4 host.
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // The first 96 bits are the 12 mapped-prefix bytes, so the IPv4 address sits in bytes 12 to 15
    // and gets the same two tests as above.
    if (PrefixEqual(bytes, kMapped, 96)) {
      if (bytes[12] == 127) return true;
      return linkLocal && bytes[12] == 169 && bytes[13] == 254;
    }
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (PrefixEqual(bytes, kLoopback6, 128)) return true;
    // This is fe80::/10: the mask keeps the top two bits of the second byte, so febf:: is inside
    // (0xbf & 0xc0 = 0x80) and fec0:: outside (0xc0).
    return linkLocal && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
  }
  return false;
}

bool AddressInBlock(const std::string& host, const std::string& block) {
  const size_t slash = block.find('/');
  const std::string base = block.substr(0, slash);
  unsigned char want[16];
  const int family = ParseAddress(base, want);
  if (family == 0) return false;
  int bits = family == AF_INET ? 32 : 128;
  if (slash != std::string::npos) {
    const std::optional<int> n = ParseDecimal(std::string_view(block).substr(slash + 1), bits);
    if (!n) return false;
    bits = *n;
  }
  unsigned char have[16];
  // The family comparison must stay first: it keeps PrefixEqual from reading `have` when the host
  // is a name and nothing was parsed, and from comparing IPv4 with IPv6 bytes.
  return ParseAddress(host, have) == family && PrefixEqual(have, want, bits);
}

bool HostMatches(const BypassRule& rule, const std::string& host) {
  switch (rule.kind) {
    case BypassRule::Kind::kAll:
      return true;
    case BypassRule::Kind::kExact:
      return host == rule.value;
    case BypassRule::Kind::kDomain:
      // For "corp.test" this accepts corp.test and a.corp.test but not mycorp.test, which the
      // plain suffix rule would accept.
      return host == rule.value || EndsWith(host, "." + rule.value);
    case BypassRule::Kind::kSuffix:
      return EndsWith(host, rule.value);
    case BypassRule::Kind::kPattern:
      return GlobMatch(rule.value, host, true);
    case BypassRule::Kind::kAddress:
      return AddressInBlock(host, rule.value);
    case BypassRule::Kind::kLocal:
      // The address check is needed for IPv6: "::1" has no dot either, but is not a local name.
      return host.find('.') == std::string::npos && !IsIpLiteral(host);
  }
  return false;
}

const char* RuleKindName(BypassRule::Kind kind) {
  switch (kind) {
    case BypassRule::Kind::kAll:
      return "all";
    case BypassRule::Kind::kExact:
      return "exact";
    case BypassRule::Kind::kDomain:
      return "domain";
    case BypassRule::Kind::kSuffix:
      return "suffix";
    case BypassRule::Kind::kPattern:
      return "pattern";
    case BypassRule::Kind::kAddress:
      return "address";
    case BypassRule::Kind::kLocal:
      return "local";
  }
  return "?";
}

std::string DescribeList(const ProxyEntryList& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i == 0 ? "" : "; ") + FormatProxyEntry(list[i]);
  return out + "]";
}

}  // namespace

// Loopback is decided before the rules, so not even a reversed list changes it. After that the
// first rule that passes all its filters decides. `why` may be null and is written only when the
// answer is true.
bool BypassesProxy(const BypassRules& bypass, const UrlTarget& target, std::string* why) {
  if (bypass.loopback != LoopbackRule::kProxied &&
      IsLoopback(target.host, bypass.loopback == LoopbackRule::kDirectLinkLocal)) {
    if (why != nullptr) *why = "loopback";
    return true;
  }
  // With the dot put back, an exact rule "host" no longer equals "host.". The loopback and address
  // tests keep using the name without it.
  const std::string host = bypass.trailing_dot_counts && target.trailing_dot ? target.host + "." : target.host;
  const bool address = bypass.names_skip_addresses && IsIpLiteral(target.host);
  for (const BypassRule& rule : bypass.rules) {
    // Without this skip a suffix such as ".1" would match 10.0.0.1. Pattern, address, local and
    // catch-all rules still apply to addresses.
    if (address && (rule.kind == BypassRule::Kind::kExact || rule.kind == BypassRule::Kind::kDomain ||
                    rule.kind == BypassRule::Kind::kSuffix)) {
      continue;
    }
    // An empty scheme and port 0 mean that the rule doesn't restrict them.
    if (!rule.scheme.empty() && rule.scheme != target.scheme) continue;
    if (rule.port != 0 && rule.port != target.port) continue;
    // Link-local addresses are always included here, whatever bypass.loopback says.
    if (rule.except_loopback && IsLoopback(target.host, true)) continue;
    if (!HostMatches(rule, host)) continue;
    // In a reversed list the entries name what does use the proxy, so a match means no bypass, and
    // reaching the end means bypass.
    if (bypass.reversed) return false;
    if (why != nullptr) *why = rule.text.empty() ? rule.value : rule.text;
    return true;
  }
  if (!bypass.reversed) return false;
  if (why != nullptr) *why = "no entry of the reversed list";
  return true;
}

ProxyEntryList ManualProxyRules::ForScheme(std::string_view scheme) const {
  const ProxyEntryList* own = nullptr;
  if (scheme == "http") own = &http;
  if (scheme == "https") own = &https;
  if (scheme == "ftp") own = &ftp;
  if (scheme == "ws") own = &ws;
  if (scheme == "wss") own = &wss;
  // A list that is present but empty counts as not set and gives way to the fallback, as does a
  // scheme not named above. The last return yields one default entry, so callers never get an
  // empty list.
  if (own != nullptr && !own->empty()) return *own;
  if (!fallback.empty()) return fallback;
  return {ProxyEntry{}};
}

Decision Decision::Direct(std::string why) {
  Decision d;
  d.kind = Kind::kDirect;
  d.why = std::move(why);
  return d;
}

Decision Decision::Discovery(std::string why) {
  Decision d;
  d.kind = Kind::kDiscovery;
  d.why = std::move(why);
  return d;
}

Decision Decision::Script(std::string url, std::string why, bool mandatory) {
  Decision d;
  d.kind = Kind::kScript;
  d.script_url = std::move(url);
  d.script_mandatory = mandatory;
  d.why = std::move(why);
  return d;
}

Decision Decision::Manual(ManualProxyRules proxies, BypassRules bypass, std::string why) {
  Decision d;
  d.kind = Kind::kManual;
  d.manual = std::move(proxies);
  d.bypass = std::move(bypass);
  d.why = std::move(why);
  return d;
}

Decision Decision::System(std::string why) {
  Decision d;
  d.kind = Kind::kSystem;
  d.why = std::move(why);
  return d;
}

// Sets no kind, so the result depends on the kind a default-constructed Decision has.
Decision Decision::Undetermined(std::string why) {
  Decision d;
  d.why = std::move(why);
  return d;
}

const char* DecisionKindName(Decision::Kind kind) {
  switch (kind) {
    case Decision::Kind::kDirect:
      return "direct";
    case Decision::Kind::kDiscovery:
      return "discovery";
    case Decision::Kind::kScript:
      return "script";
    case Decision::Kind::kManual:
      return "manual";
    case Decision::Kind::kSystem:
      return "system";
    // Leaves the switch for the shared return, which also covers values outside the enum.
    case Decision::Kind::kUndetermined:
      break;
  }
  return "undetermined";
}

// Leaves out `why`, the rules' own text and flags such as except_loopback, so two decisions with
// the same description may still differ.
std::string DescribeDecision(const Decision& decision) {
  std::string out = DecisionKindName(decision.kind);
  if (decision.kind == Decision::Kind::kScript) {
    out += " " + decision.script_url + (decision.script_mandatory ? " (mandatory)" : "");
  }
  if (decision.kind == Decision::Kind::kManual) {
    const std::pair<const char*, const ProxyEntryList*> lists[] = {
        {"http", &decision.manual.http}, {"https", &decision.manual.https}, {"ftp", &decision.manual.ftp},
        {"ws", &decision.manual.ws},     {"wss", &decision.manual.wss},     {"fallback", &decision.manual.fallback}};
    for (const auto& [name, list] : lists) {
      // Only filled lists appear, so a decision with just an http list reads "manual http=[...]".
      if (!list->empty()) out += std::string(" ") + name + "=" + DescribeList(*list);
    }
  }
  const BypassRules& bypass = decision.bypass;
  if (!bypass.rules.empty()) {
    out += " bypass=[";
    for (size_t i = 0; i < bypass.rules.size(); ++i) {
      const BypassRule& rule = bypass.rules[i];
      // A domain rule limited to one port reads "domain corp.test port=8080", and further rules
      // follow after a comma.
      out += (i == 0 ? "" : ", ") + std::string(RuleKindName(rule.kind));
      if (!rule.value.empty()) out += " " + rule.value;
      if (!rule.scheme.empty()) out += " scheme=" + rule.scheme;
      if (rule.port != 0) out += " port=" + std::to_string(rule.port);
    }
    out += "]";
  }
  if (bypass.reversed) out += " reversed";
  // LoopbackRule::kProxied prints nothing, so a missing loopback part means that loopback gets no
  // special treatment.
  if (bypass.loopback == LoopbackRule::kDirect) out += " loopback=direct";
  if (bypass.loopback == LoopbackRule::kDirectLinkLocal) out += " loopback=direct+link-local";
  return out;
}

}  // namespace waypost
