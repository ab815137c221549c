// Firefox's enterprise policy for proxies: the "Proxy" object of a
// policies.json, checked against Firefox's schema as a whole, and laid into
// the preference layers (see firefox_prefs.h for where it sits among them).
#include <cctype>
#include <optional>

#include <nlohmann/json.hpp>

#include "waypost/core/host_port.h"
#include "waypost/core/proxy_source.h"
#include "waypost/sources/firefox_prefs.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

// "host:port" of a policy value; nothing (with a line) when it is not one.
std::optional<HostPort> PolicyAddress(const std::string& value, const char* key, Diagnostics& diagnostics) {
  std::optional<HostPort> parsed = ParseHostPort(value);
  // An international name in its IDNA form, as Firefox connects to it.
  std::optional<std::string> host = parsed ? ProxyHostForWire(parsed->host) : std::nullopt;
  if (!host) {
    diagnostics.Report("FirefoxPrefs: policy Proxy %s \"%s\" is not a host and port, ignored", key,
                       RedactCredentials(value).c_str());
    return std::nullopt;
  }
  parsed->host = std::move(*host);
  return parsed;
}

// Whether `url` starts with a scheme ("http:", "file:"), as a URL must.
bool HasUrlScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The install folders whose distribution/policies.json Firefox reads.
}  // namespace

void FirefoxPrefLayers::AddPolicies(std::string_view text, const std::string& origin, Diagnostics& diagnostics) {
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    diagnostics.Report("FirefoxPrefs: %s is not valid JSON, no policy applied", origin.c_str());
    return;
  }
  const auto policies = doc.find("policies");
  if (policies == doc.end() || !policies->is_object()) {
    diagnostics.Report("FirefoxPrefs: %s has no \"policies\" object", origin.c_str());
    return;
  }
  const auto proxy = policies->find("Proxy");
  if (proxy == policies->end()) {
    diagnostics.Report("FirefoxPrefs: %s sets no Proxy policy", origin.c_str());
    return;
  }
  // Firefox checks the whole policy against its schema and drops it when
  // any parameter is of the wrong kind.
  static const std::pair<const char*, nlohmann::json::value_t> kParameters[] = {
      {"Mode", nlohmann::json::value_t::string},
      {"Locked", nlohmann::json::value_t::boolean},
      {"AutoConfigURL", nlohmann::json::value_t::string},
      {"HTTPProxy", nlohmann::json::value_t::string},
      {"SSLProxy", nlohmann::json::value_t::string},
      {"SOCKSProxy", nlohmann::json::value_t::string},
      {"Passthrough", nlohmann::json::value_t::string},
      {"UseHTTPProxyForAllProtocols", nlohmann::json::value_t::boolean},
      {"UseProxyForDNS", nlohmann::json::value_t::boolean},
  };
  bool valid = proxy->is_object();
  if (valid) {
    for (const auto& [key, kind] : kParameters) {
      const auto found = proxy->find(key);
      if (found != proxy->end() && found->type() != kind) valid = false;
    }
    // The schema lists the versions Firefox takes, and an address for the
    // script: a SOCKSVersion of 6 or an AutoConfigURL without a scheme drops
    // the policy, not only that parameter.
    const auto version = proxy->find("SOCKSVersion");
    if (version != proxy->end() &&
        !(version->is_number() && (version->get<double>() == 4 || version->get<double>() == 5))) {
      valid = false;
    }
    const auto script = proxy->find("AutoConfigURL");
    if (valid && script != proxy->end() && !script->get<std::string>().empty() &&
        !HasUrlScheme(script->get<std::string>())) {
      valid = false;
    }
  }
  static const std::pair<const char*, int> kModes[] = {
      {"none", 0}, {"system", 5}, {"manual", 1}, {"autoDetect", 4}, {"autoConfig", 2}};
  std::optional<int> type;
  if (valid && proxy->contains("Mode")) {
    const std::string mode = (*proxy)["Mode"].get<std::string>();
    for (const auto& [name, value] : kModes) {
      if (mode == name) type = value;
    }
    if (!type) valid = false;
  }
  if (!valid) {
    diagnostics.Report("FirefoxPrefs: %s: the Proxy policy has invalid parameters, ignored", origin.c_str());
    return;
  }

  const bool locked = proxy->value("Locked", false);
  std::map<std::string, Setting>& layer = locked ? m_locked : m_defaults;
  const std::string from = origin + (locked ? " (policy, locked)" : " (policy)");
  // Firefox locks every proxy preference, not only those the policy names:
  // the others keep their defaults whatever the user set.
  if (locked) m_lockedOrigin = origin;
  diagnostics.Report("FirefoxPrefs: %s: Proxy policy%s", origin.c_str(),
                     locked ? " with Locked: it overrides the user's values, of every proxy preference"
                            : " without Locked: it sets defaults only");
  if (type) Set(layer, "network.proxy.type", PrefValue::Int(*type), from);
  if (const auto url = proxy->find("AutoConfigURL"); url != proxy->end()) {
    Set(layer, "network.proxy.autoconfig_url", PrefValue::String(url->get<std::string>()), from);
  }
  if (const auto list = proxy->find("Passthrough"); list != proxy->end()) {
    Set(layer, "network.proxy.no_proxies_on", PrefValue::String(list->get<std::string>()), from);
  }
  if (const auto dns = proxy->find("UseProxyForDNS"); dns != proxy->end()) {
    Set(layer, "network.proxy.socks_remote_dns", PrefValue::Bool(dns->get<bool>()), from);
  }
  if (const auto version = proxy->find("SOCKSVersion"); version != proxy->end()) {
    Set(layer, "network.proxy.socks_version", PrefValue::Int(static_cast<int>(version->get<double>())), from);
  }
  std::string http = proxy->value("HTTPProxy", std::string());
  std::string ssl = proxy->value("SSLProxy", std::string());
  std::string socks = proxy->value("SOCKSProxy", std::string());
  // "Also use this proxy for HTTPS" is a checkbox of the settings page; the
  // policy fills the secure proxy itself. SOCKS stays as it is: a SOCKS
  // proxy on the HTTP proxy's address would take every other scheme.
  if (!http.empty() && proxy->value("UseHTTPProxyForAllProtocols", false)) ssl = http;
  const std::pair<const char*, std::string*> kProxies[] = {{"http", &http}, {"ssl", &ssl}, {"socks", &socks}};
  for (const auto& [name, value] : kProxies) {
    if (value->empty()) continue;
    const std::string key = std::string("network.proxy.") + name;
    const std::optional<HostPort> address = PolicyAddress(*value, name, diagnostics);
    if (!address) continue;
    Set(layer, key, PrefValue::String(address->host), from);
    if (address->port != 0) Set(layer, key + "_port", PrefValue::Int(address->port), from);
  }
}

}  // namespace waypost::sources
