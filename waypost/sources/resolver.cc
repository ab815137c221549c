// The resolver (see the header).
#include "waypost/sources/resolver.h"

#include <string>

#include "waypost/sources/wpad.h"
#include "waypost/util/strings.h"

namespace waypost {

namespace {

ProxyAnswer Resolve(const char* who, const Decision& decision, const ProxyRequest& request, SourceServices& services) {
  Diagnostics& diagnostics = services.diagnostics;
  if (!decision.why.empty()) diagnostics.Report("%s: %s", who, decision.why.c_str());
  // An undetermined decision with rules still sends their hosts direct:
  // curl reads no_proxy before it fails on a proxy it refuses.
  if (decision.kind == Decision::Kind::kUndetermined && decision.bypass.rules.empty()) {
    return ProxyAnswer::Undetermined();
  }
  if (decision.kind == Decision::Kind::kDirect) return ProxyAnswer::Direct();
  if (decision.kind == Decision::Kind::kSystem) {
    diagnostics.Report("%s: the system settings decide, and no reading of them was given: undetermined", who);
    return ProxyAnswer::Undetermined();
  }

  if (std::optional<ProxyAnswer> bypassed = ApplyBypass(who, decision, request, services)) return *bypassed;
  const std::optional<UrlTarget> target = request.Target();

  switch (decision.kind) {
    case Decision::Kind::kManual: {
      if (!target) {
        diagnostics.Report("%s: cannot read the host of '%s'", who, request.url);
        return ProxyAnswer::Undetermined();
      }
      ProxyEntryList list = decision.manual.ForScheme(target->scheme);
      services.scripts.PutFailedProxiesLast(list);
      if (list.front().kind == ProxyKind::kDirect) {
        diagnostics.Report("%s: no proxy set for %s: direct connection", who, target->scheme.c_str());
      }
      return AnswerForList(who, list, request, diagnostics);
    }
    case Decision::Kind::kScript: {
      const std::string location = services.scripts.ScriptLocation(decision.script_url);
      if (location.empty()) {
        diagnostics.Report("%s: '%s' names no script: undetermined", who,
                           RedactCredentials(decision.script_url).c_str());
        return ProxyAnswer::Undetermined();
      }
      // A script that fails leaves the browser connecting directly, unless
      // it is mandatory.
      ScriptOptions options = DirectOnFailure();
      options.mandatory = decision.script_mandatory;
      return services.scripts.Decide(request, location, options);
    }
    case Decision::Kind::kDiscovery:
      return DetectWpad(who, request, services);
    case Decision::Kind::kDirect:
    case Decision::Kind::kSystem:
    case Decision::Kind::kUndetermined:
      break;
  }
  return ProxyAnswer::Undetermined();
}

}  // namespace

std::optional<ProxyAnswer> ApplyBypass(const char* who, const Decision& decision, const ProxyRequest& request,
                                       SourceServices& services) {
  if (decision.bypass.empty()) return std::nullopt;
  const std::optional<UrlTarget> target = request.Target();
  if (!target) {
    services.diagnostics.Report("%s: cannot read the host of '%s'", who, request.url);
    return ProxyAnswer::Undetermined();
  }
  std::string why;
  if (!BypassesProxy(decision.bypass, *target, &why)) return std::nullopt;
  services.diagnostics.Report("%s: %s goes direct (%s)", who, target->host.c_str(), why.c_str());
  return ProxyAnswer::Direct();
}

ProxyAnswer ResolveDecision(const char* who, const Decision& decision, const ProxyRequest& request,
                            SourceServices& services) {
  ProxyAnswer answer = Resolve(who, decision, request, services);
  answer.decision = decision;
  return answer;
}

}  // namespace waypost
