// What the resolver makes of a decision for one URL, short of fetching
// anything: the bypass rules first, then the kind, and for manual proxies
// the scheme's list. The browsers' decision tables check their URL rows
// with it, so a row states where the URL goes, not how the decision is
// spelled.
#ifndef WAYPOST_TESTING_DECISION_OUTCOME_H_
#define WAYPOST_TESTING_DECISION_OUTCOME_H_

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "waypost/core/decision.h"
#include "waypost/core/request_url.h"

namespace waypost::testing {

enum class Goes { kEntries, kScript, kWpad, kSystem, kUndetermined };

struct Outcome {
  Goes kind = Goes::kUndetermined;
  ProxyEntryList entries;  // kEntries
};

inline Outcome OutcomeFor(const Decision& decision, std::string_view url) {
  const std::optional<UrlTarget> target = SplitUrl(url);
  EXPECT_TRUE(target.has_value()) << url;
  if (!target) return {};
  const ProxyEntryList direct = {ProxyEntry{}};
  if (decision.kind == Decision::Kind::kDirect) return {Goes::kEntries, direct};
  if (!decision.bypass.empty() && BypassesProxy(decision.bypass, *target, nullptr)) return {Goes::kEntries, direct};
  switch (decision.kind) {
    case Decision::Kind::kManual:
      return {Goes::kEntries, decision.manual.ForScheme(target->scheme)};
    case Decision::Kind::kScript:
      return {Goes::kScript, {}};
    case Decision::Kind::kDiscovery:
      return {Goes::kWpad, {}};
    case Decision::Kind::kSystem:
      return {Goes::kSystem, {}};
    case Decision::Kind::kDirect:
    case Decision::Kind::kUndetermined:
      break;
  }
  return {};
}

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_DECISION_OUTCOME_H_
