// The memory of failed proxies: a short list, searched linearly (a host
// reports a handful at most).
#include "waypost/core/failed_proxies.h"

#include <strings.h>
#include <algorithm>

namespace waypost {

namespace {

// The sizes are compared first because strncasecmp looks at a.host.size() characters only: without
// that check "p1" would equal "p1.corp".
bool SameProxy(const ProxyEntry& a, const ProxyEntry& b) {
  return a.kind == b.kind && a.port == b.port && a.host.size() == b.host.size() &&
         strncasecmp(a.host.c_str(), b.host.c_str(), a.host.size()) == 0;
}

}  // namespace

// Call with m_mutex held. A report of age 299999 ms stays, one of 300000 ms goes.
void FailedProxies::DropExpired(int64_t nowMs) {
  m_failed.erase(std::remove_if(m_failed.begin(), m_failed.end(),
                                [nowMs](const Failure& f) { return nowMs - f.at_ms >= kFailedProxyMs; }),
                 m_failed.end());
}

void FailedProxies::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failed.clear();
}

bool FailedProxies::Empty() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed.empty();
}

bool FailedProxies::Report(const ProxyEntry& entry, int64_t nowMs) {
  if (entry.kind == ProxyKind::kDirect) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  DropExpired(nowMs);
  // An earlier report of the same proxy is removed and the new one appended, which restarts its
  // five minutes and keeps the list in order of reporting. The front is therefore the oldest, the
  // one to drop when the list is full.
  m_failed.erase(std::remove_if(m_failed.begin(), m_failed.end(),
                                [&entry](const Failure& f) { return SameProxy(f.entry, entry); }),
                 m_failed.end());
  if (m_failed.size() >= kMaxFailedProxies) m_failed.erase(m_failed.begin());
  m_failed.push_back(Failure{entry, nowMs});
  return true;
}

bool FailedProxies::Failed(const ProxyEntry& entry, int64_t nowMs) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return FailedLocked(entry, nowMs);
}

// Call with m_mutex held; Deprioritize uses this and not Failed, which would lock the same mutex
// again. The age is tested here as well because Failed is const and drops nothing.
bool FailedProxies::FailedLocked(const ProxyEntry& entry, int64_t nowMs) const {
  return std::any_of(m_failed.begin(), m_failed.end(),
                     [&](const Failure& f) { return nowMs - f.at_ms < kFailedProxyMs && SameProxy(f.entry, entry); });
}

bool FailedProxies::Deprioritize(ProxyEntryList& entries, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  DropExpired(nowMs);
  if (m_failed.empty()) return false;
  // Only a failed entry before a good one changes the order.
  bool seenFailed = false;
  bool moves = false;
  for (const ProxyEntry& e : entries) {
    const bool failed = FailedLocked(e, nowMs);
    // [failed, good] moves, while [good, failed] is already in order and returns false.
    if (!failed && seenFailed) {
      moves = true;
      break;
    }
    seenFailed = seenFailed || failed;
  }
  if (!moves) return false;
  // The lock is still held and nowMs is the same, so each entry gets the verdict it got in the
  // scan.
  std::stable_partition(entries.begin(), entries.end(), [&](const ProxyEntry& e) { return !FailedLocked(e, nowMs); });
  return true;
}

}  // namespace waypost
