// Auto-discovery: one lookup of "wpad" first, so that a network without it
// fails in the resolver's time instead of a download's timeout, and a
// remembered failure so that it fails once.
#include "waypost/sources/wpad.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace waypost {

namespace {

bool SystemResolves(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, "80", &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

int64_t SystemClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<WpadResolver> g_resolver{nullptr};
std::atomic<WpadClock> g_clock{nullptr};
std::mutex g_mutex;
// The name lookup is the machine's, so its failure is the process's; a failed
// download is the evaluator's (ScriptEvaluator::wpad_download_failed_at).
std::optional<int64_t> g_lookup_failed_at;  // guarded by g_mutex

int64_t Now() {
  const WpadClock clock = g_clock.load();
  return clock != nullptr ? clock() : SystemClock();
}

// Milliseconds since `failedAt` while that is within the retry time; clears
// an older failure.
std::optional<int64_t> RecentFailure(std::optional<int64_t>& failedAt) {
  if (!failedAt) return std::nullopt;
  const int64_t ago = Now() - *failedAt;
  if (ago >= 0 && ago < kWpadRetrySeconds * 1000LL) return ago;
  failedAt.reset();
  return std::nullopt;
}

}  // namespace

bool WpadFailureRemembered() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return RecentFailure(g_lookup_failed_at).has_value();
}

void SetWpadResolver(WpadResolver resolver) { g_resolver.store(resolver); }
void SetWpadClock(WpadClock clock) { g_clock.store(clock); }
void ForgetWpadFailure() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lookup_failed_at.reset();
}

namespace {

// Auto-discovery; nothing when there is no WPAD, after a line ending in
// `otherwise` (what the caller does then).
std::optional<ProxyAnswer> RunWpad(const char* who, const ProxyRequest& request, SourceServices& services,
                                   const char* otherwise) {
  Diagnostics& diagnostics = services.diagnostics;
  std::optional<int64_t> ago;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ago = RecentFailure(g_lookup_failed_at);
  }
  // A detector serves one request at a time: its own memory needs no lock.
  if (!ago) ago = RecentFailure(services.scripts.wpad_download_failed_at);
  if (ago) {
    diagnostics.Report("%s: WPAD failed %lld s ago; not tried again for %d s: %s", who,
                       static_cast<long long>(*ago / 1000), kWpadRetrySeconds, otherwise);
    return std::nullopt;
  }
  diagnostics.Report("%s: WPAD: looking for %s", who, kWpadUrl);
  const WpadResolver resolver = g_resolver.load();
  if (!(resolver != nullptr ? resolver : SystemResolves)("wpad")) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_lookup_failed_at = Now();
    }
    diagnostics.Report("%s: WPAD: the host 'wpad' does not resolve: %s", who, otherwise);
    return std::nullopt;
  }
  ProxyAnswer answer = services.scripts.Decide(request, kWpadUrl, DirectOnFailure());
  if (answer.result == kDownloadFailed || answer.result == kDownloadInvalidHostname) {
    services.scripts.wpad_download_failed_at = Now();
    diagnostics.Report("%s: WPAD: no script at %s: %s", who, kWpadUrl, otherwise);
    return std::nullopt;
  }
  // A captive portal answers 200 with its page: remembered as a failed
  // download, or every lookup would fetch the page again.
  const std::string notScript = services.scripts.NotAScript(kWpadUrl);
  if (!notScript.empty()) {
    services.scripts.wpad_download_failed_at = Now();
    diagnostics.Report("%s: WPAD: %s is not a proxy script (%s): %s", who, kWpadUrl, notScript.c_str(), otherwise);
    return std::nullopt;
  }
  return answer;
}

}  // namespace

ProxyAnswer DetectWpad(const char* who, const ProxyRequest& request, SourceServices& services) {
  return RunWpad(who, request, services, "direct connection").value_or(ProxyAnswer::Direct());
}

std::optional<ProxyAnswer> TryWpad(const char* who, const ProxyRequest& request, SourceServices& services) {
  return RunWpad(who, request, services, "using the other settings");
}

}  // namespace waypost
