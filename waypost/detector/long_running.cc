// What a detector that lives for days needs beside the lookups themselves:
// its clock, the network-change watch and the failed-proxy memory.
//
// A move to another network (office, home, a VPN) invalidates what the
// detector learnt on the old one: the script it fetched (the new network may
// serve another, or none), WPAD's "there is no wpad here" and the proxies the
// host found dead. Local scripts (file://) stay: they do not come from the
// network.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/failed_proxies.h"
#include "waypost/pac/engine_module.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/refresh_policy.h"
#include "waypost/platform/clock.h"
#include "waypost/platform/network_changes.h"
#include "waypost/sources/wpad.h"

namespace {

// Whether a move would invalidate anything the detector holds: without, no
// socket is opened (most one-shot hosts never keep anything).
bool HoldsNetworkState(const CWaypost& detector, const waypost::FailedProxies* failed,
                       const waypost::ScriptEvaluator& scripts) {
  return !detector.pac_url.empty() || detector.kept_download != nullptr || (failed != nullptr && !failed->Empty()) ||
         scripts.wpad_download_failed_at.has_value() || waypost::WpadFailureRemembered();
}

}  // namespace

void CWaypost::SetConditionalDownload(ConditionalDownloadFn fn) { conditional_download_fn = fn; }

void CWaypost::SetClock(std::shared_ptr<waypost::MonotonicClock> clock) { clock_ = std::move(clock); }

int64_t CWaypost::NowMs() const { return (clock_ ? clock_ : waypost::SystemMonotonicClock())->NowMs(); }

int64_t CWaypost::WallSeconds() const { return (clock_ ? clock_ : waypost::SystemMonotonicClock())->WallSeconds(); }

void CWaypost::SetNetworkEvents(std::unique_ptr<waypost::NetworkEvents> events) {
  network_events_ = std::move(events);
  network_events_tried_ = true;
}

void CWaypost::NoticeNetworkChanges() {
  // Not Seam().Services(): that would make the registry, which a host that
  // only evaluates scripts never reads.
  waypost::ScriptEvaluator& scripts = Seam().scripts();
  if (!network_events_tried_) {
    if (!HoldsNetworkState(*this, failed_proxies_.get(), scripts)) return;
    network_events_tried_ = true;
    std::string why;
    network_events_ = waypost::OpenNetlinkEvents(why);
    if (!network_events_) Report("NetworkChange: %s; network changes are not noticed", why.c_str());
    return;  // opened now: nothing can have been missed that matters
  }
  if (!network_events_) return;
  if (!network_debounce_) network_debounce_ = std::make_shared<waypost::NetworkChangeDebounce>();
  const bool events = network_events_->Drain();
  const int64_t now = NowMs();
  const bool pendingBefore = network_debounce_->Pending();
  if (!network_debounce_->Update(events, now)) {
    if (events && !pendingBefore) Report("NetworkChange: addresses or routes changed; deciding afresh in 2 s");
    return;
  }
  Report("NetworkChange: the network changed: dropping the kept script, WPAD's memory and the failed proxies");
  // A downloaded script only; a kept local one does not depend on the network.
  if (!pac_url.empty() || kept_download != nullptr) {
    if (!pac_copy_path.empty()) {
      delete pac_context;
      pac_context = nullptr;
      std::remove(pac_copy_path.c_str());
    }
    pac_url.clear();
    pac_copy_path.clear();
    kept_download.reset();
  }
  scripts.wpad_download_failed_at.reset();
  waypost::ForgetWpadFailure();
  if (failed_proxies_) failed_proxies_->Clear();
}

void CWaypost::ShareFailedProxies(std::shared_ptr<waypost::FailedProxies> shared) {
  failed_proxies_ = std::move(shared);
}

void CWaypost::ReportProxyFailure(const waypost::ProxyEntry& entry) {
  // A change that settled drops the old network's reports first, not this one.
  NoticeNetworkChanges();
  if (!failed_proxies_) failed_proxies_ = std::make_shared<waypost::FailedProxies>();
  if (!failed_proxies_->Report(entry, NowMs())) {
    Report("ReportProxyFailure: DIRECT is not a proxy; nothing remembered");
    return;
  }
  Report("ReportProxyFailure: %s failed; tried after the others for %lld s", waypost::FormatProxyEntry(entry).c_str(),
         static_cast<long long>(waypost::kFailedProxyMs / 1000));
  // Reported failures are state a move drops: the watch starts now.
  NoticeNetworkChanges();
}

void CWaypost::ReportProxyFailure(const char* host, int port) {
  if (host == nullptr || host[0] == '\0') {
    ReportProxyFailure(waypost::ProxyEntry{});
    return;
  }
  ReportProxyFailure(waypost::ProxyEntry{waypost::ProxyKind::kHttp, host, port});
}

bool CWaypost::PutFailedProxiesLast(waypost::ProxyEntryList& entries, const char* who) {
  if (!failed_proxies_ || failed_proxies_->Empty()) return false;
  const int64_t now = NowMs();
  if (!failed_proxies_->Deprioritize(entries, now)) return false;
  if (debug) {
    std::string moved;
    for (const waypost::ProxyEntry& entry : entries) {
      if (failed_proxies_->Failed(entry, now)) moved += (moved.empty() ? "" : ", ") + waypost::FormatProxyEntry(entry);
    }
    Report("%s: failed in the last %lld s, so tried last: %s", who,
           static_cast<long long>(waypost::kFailedProxyMs / 1000), moved.c_str());
  }
  return true;
}

void CWaypost::PutFailedProxiesLast(Vec<ProxyDefStruct>& list) {
  if (!failed_proxies_ || failed_proxies_->Empty() || list.count < 2) return;
  waypost::ProxyEntryList entries;
  for (int i = 0; i < list.count; ++i) {
    const ProxyDefStruct& d = list.data[i];
    entries.push_back(d.host.empty() ? waypost::ProxyEntry{}
                                     : waypost::ProxyEntry{waypost::ProxyKind::kHttp, d.host, d.port});
  }
  if (!PutFailedProxiesLast(entries, "GetProxyFromPAC")) return;
  // The same order, kept entries as they were (a DIRECT entry's port too).
  std::vector<ProxyDefStruct> good;
  std::vector<ProxyDefStruct> failed;
  const int64_t now = NowMs();
  for (int i = 0; i < list.count; ++i) {
    const ProxyDefStruct& d = list.data[i];
    const bool isFailed = !d.host.empty() &&
                          failed_proxies_->Failed(waypost::ProxyEntry{waypost::ProxyKind::kHttp, d.host, d.port}, now);
    (isFailed ? failed : good).push_back(d);
  }
  good.insert(good.end(), failed.begin(), failed.end());
  for (int i = 0; i < list.count; ++i) list.data[i] = good[static_cast<size_t>(i)];
}

namespace waypost {

void DetectorScripts::PutFailedProxiesLast(ProxyEntryList& entries) {
  (void)m_detector.PutFailedProxiesLast(entries, "GetProxy");
}

}  // namespace waypost
