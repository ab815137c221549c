// When a kept proxy script is fetched again, as browsers re-check theirs.
//
//   what happened last                 next check
//   fetched, server said max-age=N     N s later, but at least 10 s and at most 12 h
//   fetched, Expires only              Expires - Date later, same bounds
//   fetched, server said nothing       12 h later
//   fetched, no-cache / no-store       10 s later
//   1st failure in a row               8 s later
//   2nd                                32 s later
//   3rd                                2 min later
//   4th and on                         every 4 h
//
// The failure steps are Chromium's (PacFileDeciderPoller); they apply to a
// first download that failed as much as to a re-check, so a host whose script
// server is down is not made to wait for a download at every lookup. The 10 s
// floor is for what servers say: "max-age=0" must not turn each lookup into a
// fetch. A 304 answer counts as a fetch.
//
// Times are milliseconds of a monotonic clock passed in by the caller; nothing
// here reads a clock.
#ifndef WAYPOST_PAC_REFRESH_POLICY_H_
#define WAYPOST_PAC_REFRESH_POLICY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace waypost::pac {

inline constexpr int64_t kMinRefreshMs = 10 * 1000;
inline constexpr int64_t kMaxRefreshMs = 12 * 3600 * 1000LL;
// After the n-th failure in a row: kRetryAfterFailureMs[min(n, 4) - 1].
inline constexpr int64_t kRetryAfterFailureMs[] = {8 * 1000, 32 * 1000, 120 * 1000, 4 * 3600 * 1000LL};

// How long a fetched script stays fresh, in milliseconds, from its answer's
// headers; nothing when they say nothing usable. Cache-Control wins over
// Expires, as in HTTP caches. `nowEpochSeconds` stands in for a missing Date.
//   "max-age=300"                          -> 300000
//   "public, max-age=\"60\""               -> 60000
//   "no-cache" / "no-store" / "max-age=0"  -> 0
//   Expires 08:50:37 with Date 08:49:37    -> 60000
//   Expires "0" (not a date)               -> 0 (already stale)
//   nothing                                -> nullopt
[[nodiscard]] std::optional<int64_t> FreshnessFromHeaders(std::string_view cacheControl, std::string_view expires,
                                                          std::string_view date, int64_t nowEpochSeconds);

// Seconds since the epoch of an HTTP date (IMF-fixdate, RFC 850 or asctime
// form), or nothing when `text` is none of them.
//   "Sun, 06 Nov 1994 08:49:37 GMT" -> 784111777
[[nodiscard]] std::optional<int64_t> ParseHttpDate(std::string_view text);

// The check schedule of one script URL (see the table above).
class RefreshPolicy {
 public:
  // A fetch (or a not-modified answer) succeeded at `nowMs`; `freshnessMs`
  // is FreshnessFromHeaders' answer.
  void Fetched(int64_t nowMs, std::optional<int64_t> freshnessMs);
  // A fetch failed at `nowMs`.
  void Failed(int64_t nowMs);
  // Whether a fetch is due at `nowMs`: always before the first outcome.
  [[nodiscard]] bool Due(int64_t nowMs) const { return !m_scheduled || nowMs >= m_next_ms; }
  // Milliseconds from `nowMs` to the next check (0 when due).
  [[nodiscard]] int64_t WaitMs(int64_t nowMs) const;
  // Failures in a row since the last success.
  [[nodiscard]] int failures() const { return m_failures; }
  // Forgets every outcome: the next call is due at once.
  void Reset() { *this = RefreshPolicy(); }

 private:
  bool m_scheduled = false;
  int64_t m_next_ms = 0;
  int m_failures = 0;
};

// What a detector remembers of the script it fetched through the host's
// download callback, beside the started script: the schedule, the
// validators for a conditional fetch and what the content was.
struct KeptDownload {
  std::string url;       // the script URL these belong to
  RefreshPolicy policy;  // when to fetch it again
  std::string etag;      // validators of the kept content, "" when the server gave none
  std::string last_modified;
  uint64_t content_hash = 0;  // of the content the started script runs (valid when has_content)
  bool has_content = false;
  uint64_t rejected_hash = 0;  // of a new version that did not start (valid when has_rejected)
  bool has_rejected = false;
  std::string last_failure;                     // the detail of the last failed fetch
  std::string not_a_script;                     // why the last fetched body was no script ("an HTML page"), or ""
  std::optional<int64_t> fetched_freshness_ms;  // what the last fetch's headers said
};

// FNV-1a over `bytes`: tells a changed script from an unchanged one.
[[nodiscard]] uint64_t ContentHash(std::string_view bytes);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_REFRESH_POLICY_H_
