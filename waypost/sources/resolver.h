// The one resolver: a decision (core/decision.h) and a request in, the
// answer out. Readers only read and readings only decide; fetching and
// running scripts, WPAD, the bypass rules, the scheme's proxy and GetProxy's
// rule for what it hands out happen here and nowhere else.
//
//   decision       answer (after `bypass`: a matching URL goes direct)
//   kDirect        kAnswered, direct
//   kManual        AnswerForList(the scheme's list) (proxy_source.h)
//   kScript        ScriptEvaluator::Decide on the completed script URL (a
//                  script that fails: direct, as browsers go, unless
//                  `script_mandatory`); kUndetermined when the value names
//                  no script
//   kDiscovery     DetectWpad (sources/wpad.h)
//   kSystem        kUndetermined: the caller resolves the system reading's
//                  decision instead
//   kUndetermined  kUndetermined, after a line with `why` (its bypass rules,
//                  if any, still send their hosts direct)
#ifndef WAYPOST_SOURCES_RESOLVER_H_
#define WAYPOST_SOURCES_RESOLVER_H_

#include <optional>

#include "waypost/core/decision.h"
#include "waypost/core/proxy_source.h"

namespace waypost {

// `who` starts the diagnostics lines ("DetectGnomeSettings"). The answer
// carries `decision`.
ProxyAnswer ResolveDecision(const char* who, const Decision& decision, const ProxyRequest& request,
                            SourceServices& services);

// The resolver's first step alone, for a caller that hands a discovery or a
// system decision on itself: the answer when `decision`'s bypass rules send
// the request direct (or its host cannot be read), else nothing.
std::optional<ProxyAnswer> ApplyBypass(const char* who, const Decision& decision, const ProxyRequest& request,
                                       SourceServices& services);

}  // namespace waypost

#endif  // WAYPOST_SOURCES_RESOLVER_H_
