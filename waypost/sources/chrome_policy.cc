// Chromium's proxy policy: the policy folders, Chrome's merge of levels and
// of the deprecated top-level policies, and its ProxyServer grammar (see the
// header). A policy that Chrome would refuse is refused here too, and the
// system settings decide, as they do in the browser.
#include "waypost/sources/chrome_policy.h"

#include <map>
#include <optional>

#include "waypost/core/host_port.h"
#include "waypost/core/proxy_source.h"
#include "waypost/platform/file_system.h"
#include "waypost/sources/bypass_rules.h"
#include "waypost/sources/json_document.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

using Json = nlohmann::json;

constexpr size_t kMaxPolicyBytes = 4u << 20;

constexpr const char* kTopLevelProxyPolicies[] = {"ProxyMode", "ProxyServerMode", "ProxyServer", "ProxyPacUrl",
                                                  "ProxyBypassList"};

struct PolicyEntry {
  Json value;
  int level = 0;  // 2 managed, 1 recommended
  std::string origin;
};

std::string_view Trim(std::string_view text) { return TrimChars(text, " \t\r\n"); }

// One element of a ProxyServer list.
std::optional<ProxyEntry> ParseElement(std::string_view text, ProxyKind defaultKind) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  if (text == "direct://") return ProxyEntry{};
  const std::optional<HostPort> parsed = ParseHostPort(text);
  if (!parsed) return std::nullopt;
  ProxyKind kind = defaultKind;
  if (parsed->scheme == "http") {
    kind = ProxyKind::kHttp;
  } else if (parsed->scheme == "https") {
    kind = ProxyKind::kHttps;
  } else if (parsed->scheme == "socks4") {
    kind = ProxyKind::kSocks4;
  } else if (parsed->scheme == "socks" || parsed->scheme == "socks5") {
    // In a URI, "socks" means version 5; only "socks=" means version 4.
    kind = ProxyKind::kSocks5;
  } else if (!parsed->scheme.empty()) {
    return std::nullopt;  // quic and the like: not something we can hand out
  }
  int port = parsed->port;
  if (port == 0) {
    port = kind == ProxyKind::kHttp ? 80 : kind == ProxyKind::kHttps ? 443 : 1080;
  }
  // Chrome canonicalizes the host: IDNA for international names, nothing
  // for a host no URL can hold.
  std::optional<std::string> host = ProxyHostForWire(parsed->host);
  if (!host) return std::nullopt;
  return ProxyEntry{kind, std::move(*host), port};
}

ProxyEntryList ParseList(std::string_view text, ProxyKind defaultKind) {
  ProxyEntryList list;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    if (std::optional<ProxyEntry> entry = ParseElement(text.substr(start, end - start), defaultKind)) {
      list.push_back(std::move(*entry));
    }
    start = end + 1;
  }
  return list;
}

const char* LevelName(int level) { return level == 2 ? "managed" : "recommended"; }

// Chrome reads its policy files with trailing commas allowed ({"a": 1,}),
// which strict JSON refuses: blank them out, leaving strings and comments
// as they are.
std::string DropTrailingCommas(std::string_view text) {
  std::string out(text);
  auto skipBlanksAndComments = [&](size_t i) {
    while (i < out.size()) {
      const char c = out[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
      } else if (out.compare(i, 2, "//") == 0) {
        i = out.find('\n', i);
        if (i == std::string::npos) return out.size();
      } else if (out.compare(i, 2, "/*") == 0) {
        i = out.find("*/", i + 2);
        if (i == std::string::npos) return out.size();
        i += 2;
      } else {
        break;
      }
    }
    return i;
  };
  size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c == '"') {
      for (++i; i < out.size() && out[i] != '"'; ++i) {
        if (out[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '/' && (out.compare(i, 2, "//") == 0 || out.compare(i, 2, "/*") == 0)) {
      i = skipBlanksAndComments(i);
    } else if (c == ',') {
      const size_t next = skipBlanksAndComments(i + 1);
      if (next < out.size() && (out[next] == '}' || out[next] == ']')) out[i] = ' ';
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

const char* ModeName(ChromeProxyPolicy::Mode mode) {
  using Mode = ChromeProxyPolicy::Mode;
  switch (mode) {
    case Mode::kDirect:
      return "direct";
    case Mode::kAutoDetect:
      return "auto_detect";
    case Mode::kPacScript:
      return "pac_script";
    case Mode::kFixedServers:
      return "fixed_servers";
    case Mode::kSystem:
      return "system";
    case Mode::kNotSet:
      break;
  }
  return "(none)";
}

// The mode from the folded dictionary, or kNotSet with a line saying why the
// policy is refused.
ChromeProxyPolicy Interpret(const Json& dict, const std::string& origin, Diagnostics& diagnostics) {
  ChromeProxyPolicy policy;
  policy.origin = origin;
  auto text = [&](const char* key, std::string& out) {
    const auto found = dict.find(key);
    if (found == dict.end()) return true;
    if (!found->is_string()) {
      diagnostics.Report("ChromePolicy: %s must be a string, the proxy policy is ignored", key);
      return false;
    }
    out = found->get<std::string>();
    return true;
  };
  if (!text("ProxyPacUrl", policy.pac_url) || !text("ProxyServer", policy.server) ||
      !text("ProxyBypassList", policy.bypass)) {
    return ChromeProxyPolicy{};
  }
  if (const auto mandatory = dict.find("ProxyPacMandatory"); mandatory != dict.end()) {
    if (!mandatory->is_boolean()) {
      diagnostics.Line("ChromePolicy: ProxyPacMandatory must be a boolean, the proxy policy is ignored");
      return ChromeProxyPolicy{};
    }
    policy.pac_mandatory = mandatory->get<bool>();
  }
  // Chrome goes by which keys are present, whatever their text.
  const bool hasPac = dict.contains("ProxyPacUrl");
  const bool hasServer = dict.contains("ProxyServer");
  const bool hasBypass = dict.contains("ProxyBypassList");
  const bool hasPacMandatory = dict.contains("ProxyPacMandatory");
  using Mode = ChromeProxyPolicy::Mode;
  Mode mode = Mode::kNotSet;
  const auto modeValue = dict.find("ProxyMode");
  const auto serverMode = dict.find("ProxyServerMode");
  if (modeValue != dict.end()) {
    static const std::pair<const char*, Mode> kModes[] = {{"direct", Mode::kDirect},
                                                          {"auto_detect", Mode::kAutoDetect},
                                                          {"pac_script", Mode::kPacScript},
                                                          {"fixed_servers", Mode::kFixedServers},
                                                          {"system", Mode::kSystem}};
    const std::string name = modeValue->is_string() ? modeValue->get<std::string>() : std::string();
    for (const auto& [word, value] : kModes) {
      if (name == word) mode = value;
    }
    if (mode == Mode::kNotSet) {
      diagnostics.Report("ChromePolicy: ProxyMode %s is not a mode, the proxy policy is ignored",
                         modeValue->dump().c_str());
      return ChromeProxyPolicy{};
    }
    if (serverMode != dict.end()) diagnostics.Line("ChromePolicy: ProxyServerMode is ignored: ProxyMode is set");
  } else if (serverMode != dict.end()) {
    const int number = serverMode->is_number_integer() ? serverMode->get<int>() : -1;
    switch (number) {
      case 0:
        mode = Mode::kDirect;
        break;
      case 1:
        mode = Mode::kAutoDetect;
        break;
      case 2:
        if (hasServer == hasPac) {
          diagnostics.Report("ChromePolicy: ProxyServerMode 2 with %s ProxyServer and ProxyPacUrl, ignored",
                             hasServer ? "both" : "neither");
          return ChromeProxyPolicy{};
        }
        mode = hasPac ? Mode::kPacScript : Mode::kFixedServers;
        break;
      case 3:
        mode = Mode::kSystem;
        break;
      default:
        diagnostics.Report("ChromePolicy: ProxyServerMode %s is not a mode, the proxy policy is ignored",
                           serverMode->dump().c_str());
        return ChromeProxyPolicy{};
    }
  } else {
    if (hasServer || hasPac || hasBypass) {
      diagnostics.Line("ChromePolicy: proxy policies without ProxyMode are ignored");
    }
    return ChromeProxyPolicy{};
  }
  if (mode == Mode::kPacScript && !hasPac) {
    diagnostics.Line("ChromePolicy: pac_script without ProxyPacUrl, the proxy policy is ignored");
    return ChromeProxyPolicy{};
  }
  if (mode == Mode::kFixedServers && !hasServer) {
    diagnostics.Line("ChromePolicy: fixed_servers without ProxyServer, the proxy policy is ignored");
    return ChromeProxyPolicy{};
  }
  // Each mode takes only its own keys; Chrome refuses the whole policy when
  // another is there, rather than guess which one the administrator meant.
  const std::pair<bool, const char*> foreignKeys[] = {
      {hasPac && mode != Mode::kPacScript, "ProxyPacUrl"},
      {hasPacMandatory && mode != Mode::kPacScript, "ProxyPacMandatory"},
      {hasServer && mode != Mode::kFixedServers, "ProxyServer"},
      {hasBypass && mode != Mode::kFixedServers, "ProxyBypassList"},
  };
  for (const auto& [foreign, key] : foreignKeys) {
    if (!foreign) continue;
    diagnostics.Report("ChromePolicy: ProxyMode %s does not take %s, the proxy policy is ignored", ModeName(mode), key);
    return ChromeProxyPolicy{};
  }
  policy.mode = mode;
  return policy;
}

}  // namespace

ChromeProxyPolicy ResolveChromeProxyPolicy(const std::vector<ChromePolicyFile>& files, Diagnostics& diagnostics) {
  std::map<std::string, PolicyEntry> policies;
  for (const ChromePolicyFile& file : files) {
    const int level = file.level == "managed" ? 2 : 1;
    const std::string text = DropTrailingCommas(file.text);
    JsonDocument parsed = ParseJsonDocument(text, true);
    if (parsed.problem == JsonDocument::Problem::kTooDeep) {
      diagnostics.Report("ChromePolicy: %s nests deeper than %d levels, skipped as Chrome skips it", file.path.c_str(),
                         kMaxJsonNesting);
      continue;
    }
    Json& doc = parsed.value;
    if (parsed.problem != JsonDocument::Problem::kNone || !doc.is_object()) {
      diagnostics.Report("ChromePolicy: %s is not a JSON object, skipped", file.path.c_str());
      continue;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      const auto existing = policies.find(it.key());
      if (existing != policies.end() && existing->second.level > level) continue;
      policies[it.key()] = PolicyEntry{it.value(), level, file.path};
    }
  }

  // Fold the top-level policies of the highest level that has any.
  int topLevel = 0;
  for (const char* name : kTopLevelProxyPolicies) {
    if (const auto found = policies.find(name); found != policies.end())
      topLevel = std::max(topLevel, found->second.level);
  }
  Json folded = Json::object();
  std::string foldedOrigin;
  for (const char* name : kTopLevelProxyPolicies) {
    const auto found = policies.find(name);
    if (found == policies.end() || found->second.level != topLevel) continue;
    folded[name] = found->second.value;
    if (foldedOrigin.empty()) foldedOrigin = found->second.origin;
  }

  const auto settings = policies.find("ProxySettings");
  if (settings != policies.end() && !settings->second.value.is_object()) {
    diagnostics.Report("ChromePolicy: ProxySettings of %s is not a dictionary, ignored",
                       settings->second.origin.c_str());
  }
  const bool useSettings = settings != policies.end() && settings->second.value.is_object() &&
                           settings->second.level >= topLevel;
  if (useSettings) {
    if (topLevel != 0) diagnostics.Line("ChromePolicy: ProxySettings replaces the top-level proxy policies");
    const std::string origin = settings->second.origin + " (" + LevelName(settings->second.level) + ")";
    diagnostics.Report("ChromePolicy: ProxySettings from %s", origin.c_str());
    return Interpret(settings->second.value, origin, diagnostics);
  }
  if (topLevel != 0) {
    const std::string origin = foldedOrigin + " (" + LevelName(topLevel) + ")";
    diagnostics.Report("ChromePolicy: top-level proxy policies from %s", origin.c_str());
    return Interpret(folded, origin, diagnostics);
  }
  diagnostics.Line("ChromePolicy: no proxy policy");
  return ChromeProxyPolicy{};
}

ChromeProxyPolicy ReadChromeProxyPolicy(ChromeFlavor flavor, const Environment& env, const FileSystem& files,
                                        Diagnostics& diagnostics) {
  std::vector<std::string> bases;
  if (flavor != ChromeFlavor::kChrome) bases.push_back("/etc/chromium/policies");
  if (flavor != ChromeFlavor::kChromium) bases.push_back("/etc/opt/chrome/policies");
  std::vector<ChromePolicyFile> read;
  for (const char* level : {"managed", "recommended"}) {
    for (const std::string& base : bases) {
      const std::string folder = SystemPath(env, base + "/" + level);
      for (const std::string& name : files.ListFolder(folder)) {
        if (!EndsWith(name, ".json")) continue;
        const std::string path = folder + "/" + name;
        std::string problem;
        std::optional<std::string> text = files.ReadFile(path, kMaxPolicyBytes, &problem);
        if (!text) {
          diagnostics.Report("ChromePolicy: cannot read %s: %s", path.c_str(), problem.c_str());
          continue;
        }
        diagnostics.Report("ChromePolicy: reading %s", path.c_str());
        read.push_back(ChromePolicyFile{path, level, std::move(*text)});
      }
    }
  }
  return ResolveChromeProxyPolicy(read, diagnostics);
}

ChromeProxyRules ParseChromeProxyServer(std::string_view text) {
  ChromeProxyRules rules;
  bool perScheme = false;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string_view entry = Trim(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      // A list without a scheme serves every scheme, unless per-scheme
      // entries came first.
      if (perScheme) continue;
      rules.single = true;
      rules.all = ParseList(entry, ProxyKind::kHttp);
      return rules;
    }
    perScheme = true;
    const std::string_view scheme = Trim(entry.substr(0, equals));
    const std::string_view list = entry.substr(equals + 1);
    if (scheme == "http") {
      rules.http = ParseList(list, ProxyKind::kHttp);
    } else if (scheme == "https") {
      rules.https = ParseList(list, ProxyKind::kHttp);
    } else if (scheme == "ftp") {
      rules.ftp = ParseList(list, ProxyKind::kHttp);
    } else if (scheme == "socks") {
      rules.fallback = ParseList(list, ProxyKind::kSocks4);
    }
  }
  return rules;
}

ManualProxyRules ChromeManualRules(const ChromeProxyRules& rules) {
  ManualProxyRules manual;
  if (rules.single) {
    // One list for every scheme; an empty one leaves them all direct.
    manual.http = manual.https = manual.ftp = manual.ws = manual.wss = manual.fallback = rules.all;
    return manual;
  }
  manual.http = rules.http;
  manual.https = rules.https;
  manual.ftp = rules.ftp;
  manual.fallback = rules.fallback;
  // WebSockets take SOCKS first, then https's, then http's proxy.
  for (const ProxyEntryList* list : {&rules.fallback, &rules.https, &rules.http}) {
    if (list->empty()) continue;
    manual.ws = manual.wss = *list;
    break;
  }
  return manual;
}

Decision DecideChrome(const ChromeProxyPolicy& policy) {
  using Mode = ChromeProxyPolicy::Mode;
  // Chrome sends loopback and link-local hosts direct before it asks a
  // script, WPAD or the system settings; fixed servers apply the same rule
  // through their bypass list, where <-loopback> can lift it.
  const BypassRules implicit = ChromiumBypassRules({}, false);
  Decision d;
  switch (policy.mode) {
    case Mode::kNotSet:
      d = Decision::System("Proxy policy: none, the system settings decide");
      break;
    case Mode::kSystem:
      d = Decision::System("Proxy policy: system (" + policy.origin + ")");
      break;
    case Mode::kDirect:
      return Decision::Direct("Proxy policy: direct (" + policy.origin + ")");
    case Mode::kAutoDetect:
      d = Decision::Discovery("Proxy policy: auto_detect (" + policy.origin + ")");
      break;
    case Mode::kPacScript:
      d = Decision::Script(policy.pac_url,
                           "Proxy policy: pac_script " + RedactCredentials(policy.pac_url) +
                               (policy.pac_mandatory ? ", mandatory" : "") + " (" + policy.origin + ")",
                           policy.pac_mandatory);
      break;
    case Mode::kFixedServers:
      return Decision::Manual(
          ChromeManualRules(ParseChromeProxyServer(policy.server)), ChromiumBypassRules({policy.bypass}, false),
          "Proxy policy: fixed_servers " + RedactCredentials(policy.server) + " (" + policy.origin + ")");
  }
  d.bypass = implicit;
  return d;
}

}  // namespace waypost::sources
