// The re-check schedule of a kept script and the two headers that set it.
// Header parsing is lenient the way caches are: an unknown directive is
// skipped, a malformed max-age is ignored, and an Expires that is no date
// means "already stale" (RFC 9111, 5.3).
#include "waypost/pac/refresh_policy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace waypost::pac {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Seconds of a delta-seconds value; values too large to count are capped, as
// caches cap them (they are cut to 12 h anyway).
std::optional<int64_t> DeltaSeconds(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
  }
  return value;
}

// Seconds of max-age, or 0 for no-cache / no-store, or nothing.
std::optional<int64_t> CacheControlSeconds(std::string_view header) {
  std::optional<int64_t> maxAge;
  bool noCache = false;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    const std::string_view directive = Trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t equals = directive.find('=');
    const std::string_view name = Trim(directive.substr(0, equals));
    if (EqualsNoCase(name, "no-cache") || EqualsNoCase(name, "no-store")) noCache = true;
    if (EqualsNoCase(name, "max-age") && equals != std::string_view::npos && !maxAge) {
      maxAge = DeltaSeconds(Trim(directive.substr(equals + 1)));
    }
  }
  if (noCache) return 0;
  return maxAge;
}

}  // namespace

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  const std::string copy(Trim(text));
  // IMF-fixdate, the obsolete RFC 850 form and asctime's.
  for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm parts{};
    const char* end = strptime(copy.c_str(), format, &parts);
    if (end != nullptr && *end == '\0') return static_cast<int64_t>(timegm(&parts));
  }
  return std::nullopt;
}

std::optional<int64_t> FreshnessFromHeaders(std::string_view cacheControl, std::string_view expires,
                                            std::string_view date, int64_t nowEpochSeconds) {
  if (const std::optional<int64_t> seconds = CacheControlSeconds(cacheControl)) return *seconds * 1000;
  if (Trim(expires).empty()) return std::nullopt;
  const std::optional<int64_t> until = ParseHttpDate(expires);
  if (!until) return 0;
  const int64_t from = ParseHttpDate(date).value_or(nowEpochSeconds);
  return std::max<int64_t>(*until - from, 0) * 1000;
}

void RefreshPolicy::Fetched(int64_t nowMs, std::optional<int64_t> freshnessMs) {
  m_failures = 0;
  m_scheduled = true;
  m_next_ms = nowMs + std::clamp(freshnessMs.value_or(kMaxRefreshMs), kMinRefreshMs, kMaxRefreshMs);
}

void RefreshPolicy::Failed(int64_t nowMs) {
  constexpr int kSteps = static_cast<int>(sizeof kRetryAfterFailureMs / sizeof kRetryAfterFailureMs[0]);
  m_failures = std::min(m_failures + 1, kSteps);
  m_scheduled = true;
  m_next_ms = nowMs + kRetryAfterFailureMs[m_failures - 1];
}

int64_t RefreshPolicy::WaitMs(int64_t nowMs) const { return Due(nowMs) ? 0 : m_next_ms - nowMs; }

uint64_t ContentHash(std::string_view bytes) {
  uint64_t hash = 1469598103934665603ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace waypost::pac
