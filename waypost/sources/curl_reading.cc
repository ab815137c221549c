// curl's reading of the environment (see the header).
#include "waypost/sources/curl_reading.h"

#include <cctype>
#include <optional>
#include <string>

#include "waypost/core/host_match.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/proxy_text.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

// The variable's value; empty counts as unset.
const std::string* Value(const EnvironmentSettings& env, const char* lower, const char* upper) {
  // The lower case name wins if it holds text. With https_proxy="" and HTTPS_PROXY="s:1" the
  // second lookup gives "s:1". A null upper means the variable has no upper case form, and then
  // only the first lookup counts.
  const std::string* value = env.Find(lower);
  if ((value == nullptr || value->empty()) && upper != nullptr) value = env.Find(upper);
  // Callers can take a non-null pointer as "set and not empty" and need no further check.
  return value != nullptr && !value->empty() ? value : nullptr;
}

// A proxy text as parse_proxy reads it; nullopt for one curl refuses.
std::optional<ProxyEntry> CurlProxy(const std::string& text) {
  const std::optional<ProxyText> parsed = SplitProxyText(text);
  // A blank text is refused like an unreadable one, so the caller never gets an entry without a
  // proxy in it.
  if (!parsed || parsed->blank) return std::nullopt;
  const std::string& scheme = parsed->scheme;
  ProxyKind kind = ProxyKind::kHttp;
  // Default for every scheme but https, which replaces it below.
  int port = 1080;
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
    // Falling back to HTTP here would hide the failure; nullopt lets ReadAsCurl give an
    // undetermined decision instead.
    return std::nullopt;
  }
  return ProxyEntry{kind, parsed->host, parsed->port.value_or(port)};
}

// One no_proxy entry that could name an address: "10.0.0.0/8", "::1". The
// prefix must be digits only; on IPv4 none (or /0) is the address itself,
// more than 32 matches nothing; on IPv6 none is /128.
std::optional<BypassRule> CurlAddressRule(std::string_view token) {
  // Without a slash, npos makes the substr below take the whole token.
  const size_t slash = token.find('/');
  const std::string base(token.substr(0, slash));
  unsigned char bytes[16];
  const int family = ParseAddress(base, bytes);
  // nullopt says "not an address", and the caller then tries the token as a name. An address with
  // an unusable prefix is a different result: a rule with the value "none".
  if (family == 0) return std::nullopt;
  BypassRule rule{BypassRule::Kind::kAddress, base, "", 0, std::string(token)};
  if (slash == std::string_view::npos) return rule;
  const std::optional<int> bits = ParseDecimal(token.substr(slash + 1), 128);
  // ParseAddress has accepted base, so a colon is enough to tell IPv6 from IPv4.
  const bool v4 = base.find(':') == std::string::npos;
  if (!bits || (v4 && *bits > 32)) {
    rule.value = "none";  // matches no host
    return rule;
  }
  if (*bits != 0) rule.value = base + "/" + std::to_string(*bits);
  return rule;
}

}  // namespace

BypassRules CurlBypassRules(std::string_view list) {
  BypassRules bypass;
  if (list.empty()) return bypass;
  // Only the exact value counts. In "*,a.example" the star is an ordinary entry, which the loop
  // drops, leaving a.example.
  if (list == "*") {
    bypass.rules.push_back(BypassRule{BypassRule::Kind::kAll, "", "", 0, "*"});
    return bypass;
  }
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t p = 0;
  // Each pass reads one entry, then either steps over the commas or leaves the loop, so it ends.
  // "a.example b.example" yields a.example, then stops at the 'b' because no comma was found.
  while (p < list.size()) {
    while (p < list.size() && blank(list[p])) ++p;
    const size_t start = p;
    while (p < list.size() && !blank(list[p]) && list[p] != ',') ++p;
    std::string_view token = list.substr(start, p - start);
    if (!token.empty()) {
      if (std::optional<BypassRule> address = CurlAddressRule(token)) {
        if (address->value != "none") bypass.rules.push_back(std::move(*address));
      } else {
        // Copied before the dots are trimmed, so that the rule keeps the entry as the user wrote
        // it.
        const std::string text(token);
        if (token.back() == '.') token.remove_suffix(1);
        // The token can be empty by now: "." loses its only character on the line above, and
        // front() needs at least one.
        if (!token.empty() && token.front() == '.') token.remove_prefix(1);
        // A ':' or '*' is in no host name curl compares: such an entry
        // ("host:8080", "*.example.com") matches nothing.
        if (!token.empty() && token.find_first_of(":*/") == std::string_view::npos) {
          std::string name(token);
          // tolower is undefined for negative values, which a plain char above 127 can be; hence
          // the cast.
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          bypass.rules.push_back(BypassRule{BypassRule::Kind::kDomain, name, "", 0, text});
        }
      }
    }
    while (p < list.size() && blank(list[p])) ++p;
    // Anything but a comma after an entry ends the list.
    if (p >= list.size() || list[p] != ',') break;
    while (p < list.size() && list[p] == ',') ++p;
  }
  return bypass;
}

Decision ReadAsCurl(const DesktopSettings& settings) {
  const EnvironmentSettings& env = settings.environment;
  const std::string* all = Value(env, "all_proxy", "ALL_PROXY");
  const std::string* http = Value(env, "http_proxy", nullptr);
  const std::string* https = Value(env, "https_proxy", "HTTPS_PROXY");
  const std::string* ws = Value(env, "ws_proxy", "WS_PROXY");
  const std::string* wss = Value(env, "wss_proxy", "WSS_PROXY");
  const std::string* ftp = Value(env, "ftp_proxy", "FTP_PROXY");
  // With no proxy there is nothing to bypass, so no_proxy is not even read.
  if (!all && !http && !https && !ws && !wss && !ftp) return Decision::Direct("the environment: no proxy variable");
  std::string refused;
  // Turns a variable into a list of at most one entry. An unset variable gives an empty list and
  // no error; a refused one also gives an empty list but fills refused, which is tested once all
  // the lists are built.
  auto list = [&](const std::string* value) -> ProxyEntryList {
    if (value == nullptr) return {};
    std::optional<ProxyEntry> entry = CurlProxy(*value);
    if (!entry) {
      // The text ends up in the decision's message, so a user name or password must not go with
      // it.
      refused = RedactCredentials(*value);
      return {};
    }
    return {*entry};
  };
  ManualProxyRules rules;
  rules.http = list(http);
  rules.https = list(https);
  rules.ftp = list(ftp);
  // The fallback looks at whether the variable is set, not at whether it parsed: a refused
  // ws_proxy does not fall back to http_proxy.
  rules.ws = list(ws != nullptr ? ws : http);
  rules.wss = list(wss != nullptr ? wss : https);
  rules.fallback = list(all);
  BypassRules bypass;
  // Read before the test of refused, because both outcomes below carry the bypass rules.
  if (const std::string* noProxy = Value(env, "no_proxy", "NO_PROXY")) bypass = CurlBypassRules(*noProxy);
  if (!refused.empty()) {
    // no_proxy still sends its hosts direct: curl reads it first.
    Decision failed =
        Decision::Undetermined("the environment: curl refuses the proxy '" + refused + "': its transfers fail");
    failed.bypass = std::move(bypass);
    return failed;
  }
  return Decision::Manual(std::move(rules), std::move(bypass), "the environment, as curl reads it");
}

}  // namespace waypost::sources
