// The environment read as settings, decided by curl's reading.
#include "waypost/sources/environment_source.h"

#include <optional>
#include <string>

#include "waypost/platform/environment.h"
#include "waypost/sources/curl_reading.h"
#include "waypost/sources/desktop_settings.h"
#include "waypost/sources/manual_proxies.h"
#include "waypost/sources/resolver.h"
#include "waypost/sources/system_reading.h"
#include "waypost/util/strings.h"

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

}  // namespace

ProxyAnswer EnvironmentProxySource::Detect(const ProxyRequest& request, SourceServices& services) {
  sources::DesktopSettings settings;
  settings.environment = sources::ReadEnvironmentSettings(services.environment);
  for (const auto& [name, value] : settings.environment.values) {
    services.diagnostics.Report("%s: %s='%s'", kWho, name.c_str(), RedactCredentials(value).c_str());
  }
  return ResolveDecision(kWho, sources::ReadAsCurl(settings), request, services);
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
