// The seam between the detector and the places a proxy configuration comes
// from. A configuration source answers one question, "what does this source
// say for this URL"; it sees the machine only through the services handed in
// (registry, environment, files, the script evaluator, the diagnostics), never
// through the detector or another source.
//
//   class MySource : public waypost::ProxySource {
//    public:
//     const char* Name() const override { return "My desktop"; }
//     waypost::ProxyAnswer Detect(const waypost::ProxyRequest& request,
//                                 waypost::SourceServices& services) override {
//       services.diagnostics.Line("MySource: reading ~/.config/my.conf");
//       ...
//       return waypost::ProxyAnswer::Proxy(waypost::ProxyKind::kHttp, "proxy.corp.example", 8080);
//     }
//   };
//
// What a source returns (ProxyAnswer):
//   result  GetProxy's code: kAnswered (1), kUndetermined (0), or a failure
//           (negative, result_codes.h)
//   host    for kAnswered: the proxy GetProxy hands out, "" for direct; a
//           source cuts it to request.host_size, as the readers always have
//   port    for kAnswered: the proxy's port, 0 for direct
//   entries the whole ordered answer, typed (proxy_entry.h), for the list
//           call; empty means "just host and port" and the caller derives it
//           (Proxy/Direct below fill both).
// A source whose first entry GetProxy cannot hand out (SOCKS, or an HTTPS
// proxy: GetProxy's callers speak plain HTTP to the proxy) answers
// kUndetermined with the entries and a diagnostic naming them, never a direct
// connection nobody configured.
//
// Where the sources live:
//   waypost/sources/  configuration sources, one file pair each, and the table
//                     that lists them for GetProxy's dispatch
//   core/ie_settings.cc, browsers/netscape.cc, browsers/mozilla.cc  the
//                     Windows-era readers; they implement ProxySource where
//                     they are (their exported members are thin shims over it)
//                     and may move into sources/ later without changing this
//                     interface.
//
// Shapes here stay stable: additions are fine; a rename is announced in this
// comment and in the commit that makes it.
#ifndef WAYPOST_CORE_PROXY_SOURCE_H_
#define WAYPOST_CORE_PROXY_SOURCE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "waypost/core/decision.h"
#include "waypost/core/proxy_entry.h"
#include "waypost/core/proxy_result.h"
#include "waypost/core/request_url.h"
#include "waypost/core/result_codes.h"

namespace waypost {

class Environment;
class FileSystem;
class RegistrySource;

// The detector's diagnostics channel as a source sees it: one line per call,
// silent until the host attaches a dialog (or -v on the command line).
class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // Whether anyone listens; Report formats nothing otherwise.
  virtual bool Enabled() const = 0;
  // One line as it stands; level 0 progress, 1 script errors.
  virtual void Line(const char* message, int level = 0) = 0;
  // A line with a format. Outside text goes in through "%s", never as the
  // format itself.
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// How a source asks a script (see ScriptEvaluator::Decide).
struct ScriptOptions {
  // A script that does not answer is asked again, up to this many calls in
  // all (Netscape asks three times; everyone else once).
  int tries = 1;
  // On failure, name the failure class in the line:
  //   false: "GetProxyFromPAC returned -2"
  //   true:  "GetProxyFromPAC returned -2, 'Failed to download configuration file (-2)'"
  bool describe_failure = false;
  // When the script cannot be fetched or started, or its call fails, the
  // browser connects directly (Firefox, Chromium, libproxy); the Windows-era
  // readers leave it at the failure.
  bool direct_on_failure = false;
  // ... unless the script is mandatory (Chromium's ProxyPacMandatory): the
  // browser fails the request.
  bool mandatory = false;
};

// The options of a desktop's script: direct when it fails, as browsers and
// libproxy go.
inline ScriptOptions DirectOnFailure() {
  ScriptOptions options;
  options.direct_on_failure = true;
  return options;
}

// What one request asks.
struct ProxyRequest {
  const char* url = nullptr;  // as the host gave it; never null
  int host_size = 0;          // characters the host's buffer takes, terminator not counted
  bool whole_list = false;    // the caller wants ProxyAnswer::entries filled
  // The URL's one parse (request_url.h), made when the request came in;
  // nullopt when it has no "scheme://host". Use Target(), which parses for
  // a request made without it (tests).
  std::optional<UrlTarget> target;

  std::optional<UrlTarget> Target() const { return target ? target : SplitUrl(url != nullptr ? url : ""); }
};

// What a source says (see the table at the top).
struct ProxyAnswer {
  int result = kUndetermined;
  std::string host;
  int port = 0;
  ProxyEntryList entries;
  // Where the browser does something `result` does not say (the code keeps
  // its exported meaning): what it does, in one line; `entries` is then
  // what it tries. Empty otherwise.
  //   "the script failed; the browser connects directly"   entries [DIRECT]
  std::string browser_note;
  // What the settings said, where a reading decided and the resolver
  // answered (decision.h); absent for the sources that answer themselves.
  std::optional<Decision> decision;

  // Direct connection: kAnswered, "", 0, [DIRECT].
  static ProxyAnswer Direct() { return {kAnswered, std::string(), 0, {ProxyEntry{}}, {}, {}}; }
  // A proxy GetProxy hands out (an HTTP proxy): kAnswered, host, port, [it].
  static ProxyAnswer Proxy(ProxyKind kind, std::string host, int port) {
    ProxyAnswer answer{kAnswered, host, port, {}, {}, {}};
    answer.entries.push_back(ProxyEntry{kind, std::move(host), port});
    return answer;
  }
  // Nothing usable found.
  static ProxyAnswer Undetermined() { return {}; }
  // A failure code (negative).
  static ProxyAnswer Failure(int code) { return {code, std::string(), 0, {}, {}, {}}; }
};

// `host` cut to a host buffer of `hostSize` characters (negative: none), as
// the readers have always cut what they hand out.
std::string CutToHostSize(std::string_view host, int hostSize);

// GetProxy's one rule for what it hands out, from the ordered list of what
// to try (the whole list stays in `entries`):
//   [DIRECT, ...]          kAnswered, direct
//   [PROXY h:p, ...]       kAnswered, h (cut to request.host_size) and p,
//                          after "Manual proxy detected: PROXY h:p"
//   [HTTPS ...], [SOCKS5 ...], [SOCKS4 ...]
//                          kUndetermined, with a line naming the entry:
//                          GetProxy's callers speak plain HTTP to the proxy,
//                          credentials included
// `who` starts the line of a refusal.
ProxyAnswer AnswerForList(const char* who, const ProxyEntryList& list, const ProxyRequest& request,
                          Diagnostics& diagnostics);

// The script evaluator, as the detector runs it for every source: the
// script's location from a configured value, the host's download callback, and
// the "let the script decide" step. One object per detector; it keeps the
// detector's started script between requests.
class ScriptEvaluator {
 public:
  virtual ~ScriptEvaluator() = default;

  // The script URL for a configured value, as GetProxyPACURL makes it: a
  // missing scheme becomes http://, an .ins file is followed to the script it
  // names. "" when the value names no script (empty, or the .ins fetch
  // failed).
  //   "proxy.corp.example/p.pac"        -> "http://proxy.corp.example/p.pac"
  //   "http://intra/corp.ins"           -> the ins file's AutoConfigJSURL
  virtual std::string ScriptLocation(const std::string& configured) = 0;

  // Lets the script at `scriptUrl` decide for `request.url`, as every reader
  // does once it has found its script:
  //   the script answered (0): kAnswered with what it gave (host cut to
  //     request.host_size; "" and 0 for DIRECT)
  //   an answer with no entry understood ("", "PROXY", "HTTPS",
  //     "DIRECT foopy:10", "INVALIDSCHEME x:1"): kAnswered direct, as every
  //     browser reads it
  //   entries understood but none GetProxy can hand out (SOCKS only):
  //     kUndetermined, the entries listed
  //   a failure: the code, after the line "GetProxyFromPAC returned <code>"
  //     (see ScriptOptions::describe_failure); when the script could not be
  //     fetched, started or called, the browser connects directly:
  //     entries [DIRECT] and browser_note say so, unless options.mandatory
  virtual ProxyAnswer Decide(const ProxyRequest& request, const std::string& scriptUrl,
                             const ScriptOptions& options) = 0;

  // Forgets the kept download, so the next Decide fetches the script again
  // (Navigator fetches its script at every detection).
  virtual void ForgetKeptScript() = 0;

  // Runs the host's download callback: true with the local file's path in
  // `localPath`, else false with `detail` describing the failure (maybe "").
  // False when the host gave no callback.
  virtual bool Download(const std::string& url, std::string& localPath, std::string& detail) = 0;

  // Puts the proxies the host reported as failed in the last five minutes
  // after the others (CWaypost::ReportProxyFailure), for a list the resolver
  // hands out without a script. Nothing by default.
  virtual void PutFailedProxiesLast(ProxyEntryList& entries) { (void)entries; }

  // Why the last fetch of `url` through this evaluator gave no proxy script
  // although it succeeded (a captive portal's page: "an HTML page"), or ""
  // when it gave one, failed, or never happened.
  virtual std::string NotAScript(const std::string& url) {
    (void)url;
    return std::string();
  }

  // When auto-discovery last failed to fetch its script through this
  // evaluator's download callback (milliseconds of wpad.cc's clock). Kept
  // here, not process-wide: another detector's host may fetch it.
  std::optional<int64_t> wpad_download_failed_at;
};

// The script URL with "http://" put in front, after the line `addedLine`,
// when it names no http, https or file scheme (letters compared without
// case). Shared by every reader's script location.
//   "wpad.corp.lan/proxy.pac" -> "http://wpad.corp.lan/proxy.pac"
//   "HTTPS://x/p.pac"         -> unchanged
std::string AddMissingScriptScheme(std::string url, Diagnostics& diagnostics, const char* addedLine);

// The failure of a script a source let decide, as the readers report it (see
// ScriptOptions::describe_failure) and answer it: kScriptUnusable (nothing an
// HTTP client can use, say SOCKS only) becomes kUndetermined, never a direct
// connection the script did not ask for; a negative code stays.
ProxyAnswer ScriptFailed(int code, const ScriptOptions& options, Diagnostics& diagnostics);

// Everything a source may use. The references outlive the call; none is
// null. The registry is the configured Windows registry (empty when none is
// configured); `files` reads machine-wide paths through SystemPath
// (file_system.h).
struct SourceServices {
  Diagnostics& diagnostics;
  RegistrySource& registry;
  const Environment& environment;
  const FileSystem& files;
  ScriptEvaluator& scripts;
};

// What `waypost sources` prints for a source.
struct SourcePresence {
  bool present = false;  // the source's configuration exists on this machine
  std::string why;       // one line: the file, key or variable that decided
};

class ProxySource {
 public:
  virtual ~ProxySource() = default;

  // The source's name in diagnostics and listings ("Internet Explorer").
  virtual const char* Name() const = 0;

  // What this source says for `request`. May keep state between calls (a
  // found file's path, say); a detector serves one request at a time.
  virtual ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) = 0;

  // Whether the source's configuration exists here, and why. The default
  // says nothing is known.
  virtual SourcePresence Probe(SourceServices& services) {
    (void)services;
    return {};
  }
};

// The sources GetProxy can dispatch to; their rows, and those of the sources
// the system settings read, are the table in sources/source_table.h.
enum class SourceId {
  kInternetExplorer,
  kNetscape,
  kMozilla,
  kSystemSettings,  // the desktop's settings, else the environment
  kFirefox,         // Firefox's profile and policies
  kChromium,        // Chromium's or Chrome's policies, else the system settings
  kLast = kChromium,
};

// What the host chose for a source by hand.
struct SourceOptions {
  // The Firefox profile folder to read; "" finds the default profile.
  std::string firefox_profile;
  // The GSettings keyfile GNOME's settings come from; "" the default backend.
  std::string gnome_keyfile;
};

// A new source of kind `id`, for one detector; never null. Defined with the
// table of sources in waypost/sources/source_table.cc.
std::unique_ptr<ProxySource> MakeProxySource(SourceId id, const SourceOptions& options = {});

// The source of the desktop's default browser, for a machine without a
// Windows registry: kFirefox, kChromium, or kSystemSettings for any other
// browser or none (sources/default_browser.h). Defined with the table.
SourceId DesktopDefaultSource(SourceServices& services);

// What `waypost sources` prints about the desktop's sources: the default
// browser and its mimeapps.list, then GNOME, KDE and the environment, present
// or not and why, then which of them the system settings take, then Firefox's
// profile and Chromium's policy. Defined with the table.
std::vector<SourceListing> ListDesktopSources(SourceServices& services);

}  // namespace waypost

#endif  // WAYPOST_CORE_PROXY_SOURCE_H_
