// Name lookups for scripts (dnsResolve and the like). Internal to pac/.
//
// A lookup against a resolver that never answers held a call for the
// resolver's whole time-out (10 s), again for every request. So a lookup
// waits at most until its run's deadline, and each script context remembers
// its answers: found names for its life, names not found for a few seconds.
// The resolver call itself cannot be interrupted; it goes on in a thread of
// its own, which a later lookup of the same name joins instead of starting
// another.
#ifndef WAYPOST_PAC_SCRIPT_LOOKUPS_H_
#define WAYPOST_PAC_SCRIPT_LOOKUPS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "waypost/platform/host_resolver.h"

namespace waypost::pac {

class ScriptLookups {
 public:
  // The addresses of `name` from `resolver` (`all`: every address, else the
  // first IPv4 one), empty when it does not resolve; nullopt when the
  // steady-clock time `deadline_ns` came first.
  std::optional<std::vector<std::string>> Resolve(const std::shared_ptr<HostResolver>& resolver,
                                                  const std::string& name, bool all, int64_t deadline_ns);

 private:
  struct Answer {
    std::vector<std::string> addresses;
    int64_t expires_ns = 0;  // INT64_MAX for a name found
  };
  std::map<std::string, Answer> m_answers;
};

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_SCRIPT_LOOKUPS_H_
