// Proxies the host reported as failed, moved to the end of the list for five
// minutes, as browsers do (Chromium's ProxyRetryInfo, "bad proxies" that
// ProxyList::DeprioritizeBadProxyChains puts last).
//
//   reported PROXY p1:3128 at t=0
//   t=1 min:   PROXY p1:3128; PROXY p2:3128; DIRECT -> PROXY p2:3128; DIRECT; PROXY p1:3128
//   t=5 min:   the same answer keeps its order again
//
// Entries are matched by type, host (letters without case) and port: an
// HTTPS proxy on the same host and port as a failed HTTP one is another
// entry. DIRECT is never put last: it cannot "fail" as a proxy does. An
// entry that is moved is still tried, after the others: when every proxy has
// failed, the list keeps them all.
//
// Safe to call from several threads at once: a resolver that keeps one
// detector per thread shares one memory between them
// (CWaypost::ShareFailedProxies).
#ifndef WAYPOST_CORE_FAILED_PROXIES_H_
#define WAYPOST_CORE_FAILED_PROXIES_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "waypost/core/proxy_entry.h"

namespace waypost {

inline constexpr int64_t kFailedProxyMs = 5 * 60 * 1000;
// Reports kept at most; the oldest goes first. A host reporting every proxy
// of a long list cannot grow the memory without bound.
inline constexpr size_t kMaxFailedProxies = 64;

class FailedProxies {
 public:
  // `entry` failed at `nowMs` (milliseconds of the caller's monotonic
  // clock). False for DIRECT, which is not remembered.
  bool Report(const ProxyEntry& entry, int64_t nowMs);
  // Moves the entries that failed in the last five minutes to the end of
  // `entries`, each group in its old order; true when any moved.
  bool Deprioritize(ProxyEntryList& entries, int64_t nowMs);
  // Whether `entry` failed in the last five minutes.
  [[nodiscard]] bool Failed(const ProxyEntry& entry, int64_t nowMs) const;
  // Forgets every report (the network changed).
  void Clear();
  [[nodiscard]] bool Empty() const;

 private:
  struct Failure {
    ProxyEntry entry;
    int64_t at_ms = 0;
  };
  void DropExpired(int64_t nowMs);
  bool FailedLocked(const ProxyEntry& entry, int64_t nowMs) const;
  mutable std::mutex m_mutex;
  std::vector<Failure> m_failed;  // guarded by m_mutex
};

}  // namespace waypost

#endif  // WAYPOST_CORE_FAILED_PROXIES_H_
