// /etc/sysconfig/proxy: its reader, its reading, and the answer through the
// resolver (see the header).
#include "waypost/sources/sysconfig_source.h"

#include <optional>
#include <string>

#include "waypost/core/host_match.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/resolver.h"
#include "waypost/util/strings.h"

namespace waypost {

namespace {

// Reads the proxy file afresh on every call and keeps nothing between calls. Detect passes the
// text through ParseSysconfig, which only collects values, then DecideSysconfig, which turns them
// into a decision without looking at the URL, and leaves the request itself to ResolveDecision.
// Probe takes the same path and parser but stops at reporting what it found. The helpers in
// between turn shell values, proxy texts and NO_PROXY entries into the types the decision needs.
constexpr const char kWho[] = "DetectSysconfigSettings";
constexpr const char kPath[] = "/etc/sysconfig/proxy";
// The file is a few lines; anything larger is not it.
constexpr size_t kMaxFileBytes = 64 * 1024;

// The value of a shell assignment's right side: quotes removed, a bare
// value ends at a blank or a comment.
std::string ShellValue(std::string_view text) {
  text = TrimSpace(text);
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    // The search starts at 1 to pass the opening quote. For `"yes" # on` the closing quote is at
    // 4, so three characters are taken and the rest is dropped. Without a closing quote the value
    // runs to the end of the line.
    const size_t close = text.find(text.front(), 1);
    return std::string(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(text.substr(0, text.find_first_of(" \t#")));
}

std::optional<ProxyEntry> Proxy(const std::string& text) {
  // An empty value and one that does not parse both give nullopt, so DecideSysconfig leaves that
  // scheme's list empty.
  if (text.empty()) return std::nullopt;
  std::string problem;
  return ParseProxyText(text, &problem);
}

// One NO_PROXY entry as curl reads it.
BypassRule NoProxyRule(std::string_view entry) {
  BypassRule rule;
  rule.text = std::string(entry);
  if (entry == "*") {
    rule.kind = BypassRule::Kind::kAll;
    return rule;
  }
  std::string host(entry);
  // "host:port", but not an IPv6 literal's colons.
  const size_t colon = host.rfind(':');
  // The first and last colon must be the same one: "corp.example:8080" is split into host and port
  // 8080, while "::1" stays whole. If the part after the colon is no number up to 65535, it stays
  // in the host.
  if (colon != std::string::npos && host.find(':') == colon) {
    if (const std::optional<int> port = ParseDecimal(std::string_view(host).substr(colon + 1), 65535)) {
      rule.port = *port;
      host.erase(colon);
    }
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned char bytes[16];
  const std::string address = host.substr(0, host.find('/'));
  if (ParseAddress(address, bytes) != 0) {
    rule.kind = BypassRule::Kind::kAddress;
    rule.value = host;
    return rule;
  }
  // Names lose their decoration only after the address test: "*.Corp.Example." becomes
  // "corp.example", the same value that ".corp.example" gives. At most one dot goes from each end.
  if (host.rfind("*.", 0) == 0) host.erase(0, 2);
  if (!host.empty() && host.front() == '.') host.erase(0, 1);
  if (!host.empty() && host.back() == '.') host.pop_back();
  rule.kind = BypassRule::Kind::kDomain;
  rule.value = AsciiLower(host);
  return rule;
}

}  // namespace

SysconfigSettings ParseSysconfig(std::string_view text) {
  SysconfigSettings settings;
  // The pointers lead into `settings`, so a match below writes straight to the result. A new key
  // needs a field and an entry here.
  const std::pair<const char*, std::string*> keys[] = {
      {"PROXY_ENABLED", &settings.proxy_enabled}, {"HTTP_PROXY", &settings.http_proxy},
      {"HTTPS_PROXY", &settings.https_proxy},     {"FTP_PROXY", &settings.ftp_proxy},
      {"NO_PROXY", &settings.no_proxy},           {"AUTOCONFIGURL_PROXY", &settings.autoconfig_url},
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimSpace(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // The first '=' splits the line, so a value such as a script URL with a query may contain more
    // of them.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = TrimSpace(line.substr(0, equals));
    // Names must match exactly, including case. When a key is repeated, the later line replaces
    // the earlier value.
    for (const auto& [key, value] : keys) {
      if (name == key) *value = ShellValue(line.substr(equals + 1));
    }
  }
  return settings;
}

Decision DecideSysconfig(const SysconfigSettings& settings) {
  // A missing key leaves this value empty, which counts as not enabled, so the file then says
  // direct whatever else it sets.
  if (!EqualsNoCase(settings.proxy_enabled, "yes")) {
    return Decision::Direct("PROXY_ENABLED='" + settings.proxy_enabled + "': direct connection");
  }
  if (!settings.autoconfig_url.empty()) {
    return Decision::Script(settings.autoconfig_url, "AUTOCONFIGURL_PROXY='" + settings.autoconfig_url + "'");
  }
  ManualProxyRules proxies;
  if (const std::optional<ProxyEntry> http = Proxy(settings.http_proxy)) proxies.http = proxies.ws = {*http};
  if (const std::optional<ProxyEntry> https = Proxy(settings.https_proxy)) proxies.https = proxies.wss = {*https};
  if (const std::optional<ProxyEntry> ftp = Proxy(settings.ftp_proxy)) proxies.ftp = {*ftp};
  // Compared after parsing, so a file whose proxy values are all empty or unreadable goes direct
  // too.
  if (proxies == ManualProxyRules{}) return Decision::Direct("PROXY_ENABLED='yes' but no proxy is set");
  BypassRules bypass;
  size_t start = 0;
  const std::string& list = settings.no_proxy;
  while (start < list.size()) {
    // min() turns "no separator left" into the end of the list. In "a.example, b.example" the
    // comma is at 9 and the blank at 10 gives an empty piece, which the next line skips.
    const size_t end = std::min(list.find_first_of(", \t", start), list.size());
    if (end > start) bypass.rules.push_back(NoProxyRule(std::string_view(list).substr(start, end - start)));
    start = end + 1;
  }
  return Decision::Manual(std::move(proxies), std::move(bypass), "PROXY_ENABLED='yes': manual proxies");
}

ProxyAnswer SysconfigProxySource::Detect(const ProxyRequest& request, SourceServices& services) {
  const std::string path = SystemPath(services.environment, kPath);
  std::string problem;
  const std::optional<std::string> text = services.files.ReadFile(path, kMaxFileBytes, &problem);
  if (!text) {
    services.diagnostics.Report("%s: cannot read %s: %s: direct connection", kWho, path.c_str(), problem.c_str());
    // A file that cannot be read counts as a direct connection, not as an undetermined one.
    return ProxyAnswer::Direct();
  }
  services.diagnostics.Report("%s: reading %s", kWho, path.c_str());
  return ResolveDecision(kWho, DecideSysconfig(ParseSysconfig(*text)), request, services);
}

SourcePresence SysconfigProxySource::Probe(SourceServices& services) {
  const std::string path = SystemPath(services.environment, kPath);
  // Checked before reading so that a missing file and one that fails to read give different
  // reasons.
  if (!services.files.IsFile(path)) return {false, "no " + path};
  std::string problem;
  const std::optional<std::string> text = services.files.ReadFile(path, kMaxFileBytes, &problem);
  if (!text) return {false, path + ": " + problem};
  // Present even with PROXY_ENABLED="no": such a file still gives an answer, namely direct.
  return {true, path + ": PROXY_ENABLED='" + ParseSysconfig(*text).proxy_enabled + "'"};
}

}  // namespace waypost
