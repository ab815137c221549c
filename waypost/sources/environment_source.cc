// Environment variables to manual settings; the decision is DecideManual's.
#include "waypost/sources/environment_source.h"

#include <optional>
#include <string>

#include "waypost/platform/environment.h"
#include "waypost/sources/manual_proxies.h"

namespace waypost {

namespace {

constexpr const char kWho[] = "DetectEnvironmentSettings";

struct Variable {
  const char* lower;
  const char* upper;  // null: lower case only
};
constexpr Variable kHttp{"http_proxy", nullptr};
constexpr Variable kHttps{"https_proxy", "HTTPS_PROXY"};
constexpr Variable kFtp{"ftp_proxy", "FTP_PROXY"};
constexpr Variable kWs{"ws_proxy", "WS_PROXY"};
constexpr Variable kWss{"wss_proxy", "WSS_PROXY"};
constexpr Variable kAll{"all_proxy", "ALL_PROXY"};
constexpr Variable kNoProxy{"no_proxy", "NO_PROXY"};

// The value and the name it came from; empty counts as unset.
std::optional<std::string> Read(const Environment& env, const Variable& v, const char** name) {
  for (const char* candidate : {v.lower, v.upper}) {
    if (candidate == nullptr) continue;
    std::optional<std::string> value = env.Get(candidate);
    if (value && !value->empty()) {
      *name = candidate;
      return value;
    }
  }
  return std::nullopt;
}

std::optional<ProxyEntry> ReadProxy(const Environment& env, const Variable& v, Diagnostics& diagnostics) {
  const char* name = nullptr;
  const std::optional<std::string> value = Read(env, v, &name);
  if (!value) return std::nullopt;
  const std::string shown = RedactProxyText(*value);
  std::string problem;
  std::optional<ProxyEntry> entry = ParseProxyText(*value, &problem);
  if (!entry) {
    diagnostics.Report("%s: skipped %s='%s': %s", kWho, name, shown.c_str(), problem.c_str());
    return std::nullopt;
  }
  diagnostics.Report("%s: %s='%s'", kWho, name, shown.c_str());
  return entry;
}

}  // namespace

ProxyAnswer EnvironmentProxySource::Detect(const ProxyRequest& request, SourceServices& services) {
  const Environment& env = services.environment;
  Diagnostics& diagnostics = services.diagnostics;
  diagnostics.Report("%s: reading the proxy variables", kWho);
  ManualProxies proxies;
  proxies.http = ReadProxy(env, kHttp, diagnostics);
  proxies.https = ReadProxy(env, kHttps, diagnostics);
  proxies.ftp = ReadProxy(env, kFtp, diagnostics);
  proxies.ws = ReadProxy(env, kWs, diagnostics);
  proxies.wss = ReadProxy(env, kWss, diagnostics);
  proxies.fallback = ReadProxy(env, kAll, diagnostics);
  const char* name = nullptr;
  if (const std::optional<std::string> list = Read(env, kNoProxy, &name)) {
    diagnostics.Report("%s: %s='%s'", kWho, name, list->c_str());
    proxies.exceptions = NoProxyRules::ParseEnvironment(*list);
  }
  return DecideManual(kWho, proxies, request, diagnostics);
}

SourcePresence EnvironmentProxySource::Probe(SourceServices& services) {
  std::string names;
  for (const Variable& v : {kHttp, kHttps, kFtp, kWs, kWss, kAll}) {
    const char* name = nullptr;
    if (Read(services.environment, v, &name)) names += (names.empty() ? "" : ", ") + std::string(name);
  }
  if (names.empty()) return {false, "no proxy variable is set"};
  return {true, "set: " + names};
}

}  // namespace waypost
