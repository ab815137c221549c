// Web proxy auto-discovery as the browsers do it on Linux: the script at
// http://wpad/wpad.dat, the short name completed by the resolver's search
// domains. The domain is never walked up (wpad.example.co.uk, then
// wpad.co.uk): the shorter names belong to strangers.
//
// A network without a "wpad" host must not cost a lookup per URL: when the
// name does not resolve, or the script cannot be fetched, the failure is
// remembered for kWpadRetrySeconds and detections in that time answer direct
// at once. A name that does not resolve is remembered for the process (the
// resolver is the machine's); a script that could not be fetched only for the
// detector that tried, since each host brings its own download callback.
//
//   resolves?  fetched?             answer
//   no         -                    direct ("does not resolve"), remembered
//   yes        no                   direct (the download's detail), remembered
//   yes        yes, but no script   direct ("an HTML page"), remembered: a captive
//                                   portal answers every URL with its page
//   yes        yes, a script        what the script says
#ifndef WAYPOST_SOURCES_WPAD_H_
#define WAYPOST_SOURCES_WPAD_H_

#include <cstdint>
#include <optional>

#include "waypost/core/proxy_source.h"

namespace waypost {

inline constexpr const char kWpadUrl[] = "http://wpad/wpad.dat";
inline constexpr int kWpadRetrySeconds = 60;

// What auto-discovery says for `request`. `who` starts the lines of the
// source that asked ("DetectGnomeSettings").
ProxyAnswer DetectWpad(const char* who, const ProxyRequest& request, SourceServices& services);

// The same, but nothing when the network has no WPAD (the host does not
// resolve, no script, or such a failure remembered), for a source that falls
// back to its other settings then (Internet Explorer).
std::optional<ProxyAnswer> TryWpad(const char* who, const ProxyRequest& request, SourceServices& services);

// For tests and benchmarks: the name lookup (true when `host` resolves) and
// the clock (milliseconds, any origin) auto-discovery uses; null restores the
// system's. ForgetWpadFailure drops the remembered lookup failure (a
// detector's failed download stays with its ScriptEvaluator).
using WpadResolver = bool (*)(const char* host);
using WpadClock = int64_t (*)();
void SetWpadResolver(WpadResolver resolver);
void SetWpadClock(WpadClock clock);
void ForgetWpadFailure();
// Whether a failed lookup of "wpad" is remembered now.
bool WpadFailureRemembered();

}  // namespace waypost

#endif  // WAYPOST_SOURCES_WPAD_H_
