// CWaypost: the detector a host application creates to ask which proxy its
// user's browser would use for a URL.
//
//   CWaypost detector(MyDownload, nullptr);
//   char host[1024];
//   int port = 0;
//   int r = detector.GetProxy("http://www.example.com/", host, 1023, &port);
//   // r == 1: host/port hold a proxy, or host "" and port 0 for direct.
//   // r == 0: undetermined.  r < 0: failure, see GetProxyErrorCode.
//
// Every operation runs on the caller's thread. A detector serves one request
// at a time; separate detectors may be used on separate threads.
#ifndef WAYPOST_CORE_DETECTOR_H_
#define WAYPOST_CORE_DETECTOR_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "waypost/core/proxy_def.h"
#include "waypost/core/proxy_entry.h"
#include "waypost/core/proxy_result.h"
#include "waypost/export.h"
#include "waypost/util/text.h"
#include "waypost/util/vec.h"

namespace waypost {
class DetectorServices;
class FailedProxies;
class MonotonicClock;
class NetworkChangeDebounce;
class NetworkEvents;
namespace pac {
struct KeptDownload;
struct KeptLocalScript;
class ScriptContext;
}  // namespace pac
class Environment;
class HostResolver;
class ProxyDebugModel;
class RegistrySource;
enum class RegistryRoot;
enum class SourceId;
}  // namespace waypost

// Download callbacks of the host: fetch `url` into a local file. On success
// return true with the file's path in `localPath`; on failure return false and
// optionally describe the failure in `detail`. The library never deletes the
// file a callback names.
using DownloadFn = bool (*)(const char* url, std::string& localPath, std::string& detail);
using DownloadTextFn = bool (*)(const char* url, Text& localPath, Text& detail);

namespace waypost {
// What a conditional download asks: the URL, and the validators of the copy
// the detector keeps ("" when it has none, or for a first fetch). A host
// sends them as If-None-Match and If-Modified-Since.
struct DownloadRequest {
  const char* url = nullptr;
  std::string if_none_match;
  std::string if_modified_since;
};
// What a conditional download hands back. On success: the file, or
// not_modified for a 304 answer (the kept copy is current, no file), and the
// answer's caching headers as received ("" when absent), which decide when
// the detector asks again.
struct DownloadReply {
  std::string local_path;
  std::string detail;  // on failure: why
  bool not_modified = false;
  std::string etag;
  std::string last_modified;
  std::string cache_control;
  std::string expires;
  std::string date;
};
}  // namespace waypost

// A download callback that can fetch "only if changed" and tells how long the
// answer stays fresh: true on success (a file or not_modified), false with
// `reply.detail` on failure. Optional, beside the two forms above; set with
// CWaypost::SetConditionalDownload. The library never deletes the file.
using ConditionalDownloadFn = bool (*)(const waypost::DownloadRequest& request, waypost::DownloadReply& reply);

// Classes of the failure codes of GetProxyFromPAC (and of GetProxy).
enum GetProxyError {
  GPE_NoError = 0,             // the code reports success
  GPE_ConfigurationError = 1,  // the configuration is unusable
  GPE_DownloadError = 2,       // fetching the configuration file failed
  GPE_ParseError = 3,          // the configuration file cannot be parsed
  GPE_DetectionError = 4,      // anything else
};

// Wall-clock seconds and milliseconds, for timing network waits.
struct Stopwatch {
  int seconds = 0;
  int milliseconds = 0;
  // Remembers the current time.
  void Start();
  // Seconds from this instant to `later`.
  double SecondsTo(const Stopwatch& later) const;
  // Seconds since Start.
  double Elapsed() const;
};

// The class's type information is exported with it (hosts and the debug tool
// hold detectors); members without WAYPOST_EXPORT stay inside the library.
class WAYPOST_EXPORT CWaypost {
 public:
  // Either callback may be null; with both set, `downloadFn` is used.
  WAYPOST_EXPORT CWaypost(DownloadFn downloadFn, DownloadTextFn downloadTextFn);
  // For tests and embedders: the registry and environment to read instead of
  // the defaults (WAYPOST_REGISTRY or the Wine prefix; the process
  // environment). A null pointer keeps the default.
  WAYPOST_INTERNAL CWaypost(DownloadFn downloadFn, DownloadTextFn downloadTextFn,
                            std::shared_ptr<waypost::RegistrySource> registry,
                            std::shared_ptr<const waypost::Environment> environment);
  WAYPOST_EXPORT ~CWaypost();

  CWaypost(const CWaypost&) = delete;
  CWaypost& operator=(const CWaypost&) = delete;

  // --- Exported interface ---------------------------------------------------

  // The proxy the default browser uses for `url`. `host` takes at most
  // `hostSize` characters plus a terminator. Returns 1 (answered: proxy, or
  // empty host and port 0 for direct), 0 (undetermined), or a negative code.
  WAYPOST_EXPORT int GetProxy(const char* url, char* host, int hostSize, int* port);

  // The whole answer for `url`: every entry to try, in order, typed (direct,
  // HTTP, HTTPS, SOCKS4, SOCKS5 with host and port), appended to `list`; a
  // script's whole answer included. Returns what GetProxy returns for the
  // same URL, except that a SOCKS-only answer is 0 with its entries listed.
  //   PROXY p1:3128; SOCKS5 s:1080; DIRECT -> {kHttp p1 3128}, {kSocks5 s 1080}, {kDirect}
  WAYPOST_EXPORT int GetProxyList(const char* url, Vec<waypost::ProxyEntry>& list);
  // The structured result of one detection (core/proxy_result.h): the source
  // that decided, the decision, the ordered typed list, and the failure with
  // its reason; what GetProxy (host buffer of 1023) or, with `wholeList`,
  // GetProxyList answers, with their diagnostics. Front ends render this
  // instead of reading the diagnostics.
  WAYPOST_EXPORT waypost::ProxyResult Detect(const char* url, bool wholeList = false);
  // Why the last GetProxy, GetProxyList, Detect, GetProxyPACURL or
  // GetProxyFromPAC failed, in one line; "" when nothing is known.
  WAYPOST_EXPORT std::string LastFailureReason();

  // What the browser does for the URL of the last GetProxy or GetProxyList
  // call where their code does not say it (the code keeps its meaning):
  // appends the list the browser tries (maybe none) and returns one line
  // saying what it does; "" with nothing appended otherwise.
  //   a script that could not be fetched or started, or threw:
  //     [DIRECT], "the script failed; the browser connects directly"
  //   the same under Chromium's ProxyPacMandatory: nothing,
  //     "the script is mandatory (ProxyPacMandatory): the browser fails the request"
  WAYPOST_EXPORT std::string BrowserFallback(Vec<waypost::ProxyEntry>& list);
  // Which configuration sources exist on this machine, which one decides and
  // why, for support ("why this proxy?"): as data, and as text, one
  // "name: says" line each and "decides: name" last.
  WAYPOST_EXPORT waypost::SourcesReport ListSources();
  WAYPOST_EXPORT void DescribeSources(std::string& report);

  // Splits `url` into host, port (default 80 for http:, 443 for https:, else
  // 0) and path. Returns false, writing nothing, when `url` has no ':'.
  //   "http://alpha.beta.gamma/a/b?c=d" -> alpha.beta.gamma, 80, "/a/b?c=d"
  //   "HTTPS://Host:8443"               -> Host, 8443, ""
  //   "host:8080"                       -> "8080", 0, "" (text before ':' is the scheme)
  WAYPOST_EXPORT static bool ExtractHostname(const char* url, char* host, int hostSize, int* port, char* path,
                                             int pathSize);

  // The class of a failure code; fills `message` (when non-null) with a
  // one-line description, or empties it for code 0.
  WAYPOST_EXPORT static GetProxyError GetProxyErrorCode(int code, Text* message);

  // Fills the test fields of the attached dialog. Always true.
  WAYPOST_EXPORT bool SetValues(const char* server, int port, const char* proxyHost, int proxyPort);

  // The script URL to evaluate for a browser's automatic configuration value:
  // a missing scheme becomes http://, an .ins file is followed to the script it
  // names. A new array (release with delete[]) or null.
  WAYPOST_EXPORT char* GetProxyPACURL(char* url);

  // Evaluates the script at `pacUrl` for `url`. Answer form: the raw answer
  // into `answerBuf` (size in bytes in *answerSize). 0 success, 1 answer did
  // not fit (size query), -1 QUORIN_INSTALL unset, -2 download failed, -99
  // busy or script failure.
  WAYPOST_EXPORT int GetProxyFromPAC(const char* url, const char* pacUrl, char* answerBuf, int* answerSize);
  // List form: appends one entry per element of the answer.
  WAYPOST_EXPORT int GetProxyFromPAC(const char* url, const char* pacUrl, Vec<ProxyDefStruct>& list);
  // Host-and-port form: the first entry.
  WAYPOST_EXPORT int GetProxyFromPAC(const char* url, char* host, int hostSize, int* port, const char* pacUrl);

  // For a host that evaluates one local script for many URLs (`waypost pac
  // --urls`): a started file:// script is kept between requests and started
  // again only when its file or the prelude changes (or after 16384
  // characters, as any kept script). Off by default: a detection starts a
  // file:// script afresh at every request.
  WAYPOST_EXPORT void KeepLocalScripts(bool keep);

  // Runs this detector's scripts in the script runner, a helper process,
  // instead of in the host's process (as WAYPOST_PAC_PROCESS=1 does). The
  // library does so by itself when the process has a SpiderMonkey of its
  // own (gjs, GNOME Shell); otherwise scripts run in process, which starts
  // faster. Takes effect at the next script start.
  WAYPOST_EXPORT void UseScriptRunner(bool use);

  // --- Long-running hosts ------------------------------------------------------
  // A detector re-checks a script it fetched through a callback once the
  // server's freshness has run out (Cache-Control max-age or Expires, held
  // between 10 s and 12 h; 12 h when the server says nothing), retries a
  // failed fetch after 8 s, 32 s, 2 min and then every 4 h, and drops what
  // it kept 2 s after the machine's addresses or routes change.

  // The download that can ask "only if changed": when set, it serves every
  // fetch instead of the two constructor callbacks, and re-checks send the
  // kept copy's validators. Null returns to the constructor's callbacks.
  WAYPOST_EXPORT void SetConditionalDownload(ConditionalDownloadFn fn);

  // The host could not connect through `entry` (or through the HTTP proxy
  // `host`:`port` that GetProxy answered): for five minutes that proxy is
  // put after the others in every answer, as browsers do. A DIRECT entry is
  // ignored.
  //   answer "PROXY p1:3128; PROXY p2:3128", p1 reported -> GetProxy gives p2
  WAYPOST_EXPORT void ReportProxyFailure(const waypost::ProxyEntry& entry);
  WAYPOST_EXPORT void ReportProxyFailure(const char* host, int port);

  // Used by the debug tool and the command-line host (exported for them).
  // Turns diagnostics on; a null dialog sends them to standard error. The
  // debug tool's window (CProxyDebugDlg) derives from the toolkit-free model.
  WAYPOST_EXPORT bool AttachDebugDialog(waypost::ProxyDebugModel* dialog);
  // Browser override of the dialog: 0 none, 1 IE, 2 Netscape, 3 Mozilla,
  // 4 Firefox, 5 Chromium/Chrome, 6 the system settings.
  WAYPOST_EXPORT bool SetBrowser(int choice);
  // The command line's name of SetBrowser's `choice`: "default" for 0, then
  // "ie", "netscape", "mozilla", "firefox", "chrome", "system" (the table of
  // sources, sources/source_table.h); null past the last.
  WAYPOST_EXPORT static const char* BrowserChoiceName(int choice);
  // The Firefox profile folder to read instead of the default profile
  // (profiles.ini is then not consulted); null or "" restores the default.
  WAYPOST_EXPORT void SetFirefoxProfile(const char* folder);

  // The diagnostics channel: one line per call, level 0 progress, 1 script
  // errors. Silent until a dialog is attached.
  WAYPOST_INTERNAL virtual void ProxyDebugMessage(const char* message, int level);

  // --- Library-internal operations (not exported) ----------------------------

  // Diagnostics with a format; formats only when someone listens.
  WAYPOST_INTERNAL void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

  WAYPOST_INTERNAL char DetectDefaultBrowser();
  WAYPOST_INTERNAL char* ReadRegistryValue(waypost::RegistryRoot root, const char* subkey, const char* valueName,
                                           unsigned int size, unsigned int* type);

  // Internet Explorer.
  WAYPOST_INTERNAL int DetectIESettings(const char* url, char* host, int hostSize, int* port);
  WAYPOST_INTERNAL bool IsBypassedIE(const char* url);
  WAYPOST_INTERNAL char* ReadInternetSetting(const char* subkey, const char* valueName, unsigned int size,
                                             unsigned int* type);

  // Exclusion list shared by IE and Mozilla (rules in bypass_list.h); reports
  // the entry that matched. `list` is not changed.
  WAYPOST_INTERNAL bool IsInExclusionList(const char* url, char* list);

  // Netscape and Mozilla preference files.
  WAYPOST_INTERNAL int GetFileInfo(const Text& profilesFolder, const Text& profileName, Text& prefsPath);
  WAYPOST_INTERNAL int GetPrefsFilePath(const Text& profilesFolder, Text& prefsPath);
  WAYPOST_INTERNAL bool _useProxy(const char* url, const char* list);
  WAYPOST_INTERNAL bool IsBypassedByPrefs(const char* url, FILE* file);
  WAYPOST_INTERNAL int GetNetscapeSetting(const char* name, char** value);
  WAYPOST_INTERNAL int DetectNetscapeSettings(const char* url, char* host, int hostSize, int* port);
  WAYPOST_INTERNAL int DetectMozillaSettings(const char* url, char* host, int hostSize, int* port);

  // Script location and download.
  WAYPOST_INTERNAL char* NormalizePACURL(char* url);
  WAYPOST_INTERNAL bool DownloadPACFile(const char* url, std::string& localPath, std::string& detail);
  WAYPOST_INTERNAL int FindCachedPACFile(std::string& localPath, const char* url);
  // Runs the download callback by the selection rule; false when none is set.
  WAYPOST_INTERNAL bool RunDownloadCallback(const char* url, std::string& localPath, std::string& detail);

  // The registry and environment this detector reads.
  WAYPOST_INTERNAL waypost::RegistrySource& Registry();
  WAYPOST_INTERNAL const waypost::Environment& Env() const { return *environment_; }
  // The resolver of the scripts this detector starts (dnsResolve and the
  // like): the system's unless another was set. Setting null restores the
  // system's; scripts already started keep asking the detector, so the
  // change applies to their next lookup.
  WAYPOST_INTERNAL std::shared_ptr<waypost::HostResolver> Resolver();
  WAYPOST_INTERNAL void SetHostResolver(std::shared_ptr<waypost::HostResolver> resolver);

  // The clock a long-lived detector schedules by; null restores the system's.
  WAYPOST_INTERNAL void SetClock(std::shared_ptr<waypost::MonotonicClock> clock);
  WAYPOST_INTERNAL int64_t NowMs() const;
  WAYPOST_INTERNAL int64_t WallSeconds() const;
  // Where network changes come from (the kernel's netlink events unless set;
  // opened once the detector keeps something a move would invalidate).
  WAYPOST_INTERNAL void SetNetworkEvents(std::unique_ptr<waypost::NetworkEvents> events);
  // Reads the network's events and, 2 s after a change, drops the kept
  // script, WPAD's memory and the failed proxies. Called at each lookup.
  WAYPOST_INTERNAL void NoticeNetworkChanges();
  // Makes this detector remember failed proxies in `shared` (a resolver's
  // detectors of several threads share one memory); null gives it its own.
  WAYPOST_INTERNAL void ShareFailedProxies(std::shared_ptr<waypost::FailedProxies> shared);
  // Puts proxies reported in the last five minutes last; true when the
  // order changed (after a diagnostic line naming them, from `who`).
  WAYPOST_INTERNAL bool PutFailedProxiesLast(waypost::ProxyEntryList& entries, const char* who);
  // The same for the list form's host-and-port entries ("" = DIRECT).
  WAYPOST_INTERNAL void PutFailedProxiesLast(Vec<ProxyDefStruct>& list);
  // One fetch of `url` through the callbacks, conditional on `kept`'s
  // validators when it is given and the host set a conditional download.
  WAYPOST_INTERNAL bool FetchScript(const char* url, const waypost::pac::KeptDownload* kept,
                                    waypost::DownloadReply& reply);
  // Re-checks the kept download of `pacUrl` when its time has come; the
  // started script is replaced only by a changed version that starts.
  WAYPOST_INTERNAL void RefreshKeptDownload(const char* pacUrl);
  // The memory of `pacUrl`'s fetches, made on first use.
  WAYPOST_INTERNAL waypost::pac::KeptDownload& KeptDownloadOf(const char* pacUrl);

  // The configuration sources and what they are handed (detector_services.h).
  WAYPOST_INTERNAL waypost::DetectorServices& Seam() { return *services_; }
  // Asks source `id` about `url` and hands its answer out as GetProxy does:
  // host cut to `hostSize` characters, port, result. -99 for a null argument.
  WAYPOST_INTERNAL int RunSource(waypost::SourceId id, const char* url, char* host, int hostSize, int* port);
  // The source GetProxy asks: the registry's default browser when a Windows
  // registry is configured, else the desktop's; the dialog's override last.
  // `chosenByHand` (when non-null) says whether SetBrowser's choice picked it.
  WAYPOST_INTERNAL waypost::SourceId ChooseSource(bool* chosenByHand = nullptr);
  // The path GetProxy, GetProxyList and Detect share after their first line.
  WAYPOST_INTERNAL waypost::ProxyResult RunDetection(const char* url, int hostSize, bool wholeList);
  // Whether a Windows registry is configured: one handed to the constructor,
  // WAYPOST_REGISTRY, or a Wine prefix holding user.reg or system.reg.
  WAYPOST_INTERNAL bool WindowsRegistryConfigured();

  // --- State (names as the rest of the library knows them) ----------------

  std::string pac_url;        // URL of the last script fetched through a callback
  std::string pac_copy_path;  // temporary copy marking that download as kept
  int pac_busy = 0;           // non-zero while GetProxyFromPAC runs
  // The last answer form's outcome: the script's answer, or whether it
  // failed as a script fails (not fetched, not started, its call refused),
  // rather than for a busy detector, a missing prelude or engine.
  std::string pac_answer;
  bool pac_script_failed = false;
  DownloadFn download_fn = nullptr;
  DownloadTextFn download_text_fn = nullptr;
  // A download with the caller's state (the C interface's callback and its
  // data); used before the two above when set.
  std::function<bool(const char* url, std::string& localPath, std::string& detail)> download_hook;
  ConditionalDownloadFn conditional_download_fn = nullptr;  // see SetConditionalDownload
  // Set while a reader asks its script again within one detection
  // (Netscape's three tries): those fetches are not held back by the wait
  // after a failed fetch, which is for later lookups.
  bool retrying_script = false;
  // Set when the last GetProxyFromPAC answered -2 without fetching (a fetch
  // failed moments ago): such a detection does not try again either.
  bool fetch_held_back = false;
  bool debug = false;
  waypost::ProxyDebugModel* debug_dialog = nullptr;  // not owned
  int browser_choice = 0;
  // The host chose browser_choice itself (the C interface's option): it
  // holds without a dialog attached.
  bool browser_chosen = false;
  waypost::pac::ScriptContext* pac_context = nullptr;  // the started script
  bool keep_local_scripts = false;                     // see KeepLocalScripts
  bool use_script_runner = false;                      // see UseScriptRunner
  // The file:// script pac_context runs while kept, and what its files held.
  std::shared_ptr<waypost::pac::KeptLocalScript> kept_local_script;
  // The schedule and validators of the last script fetched through a
  // callback (its URL inside), or null.
  std::shared_ptr<waypost::pac::KeptDownload> kept_download;

 private:
  std::shared_ptr<waypost::RegistrySource> registry_;
  std::shared_ptr<const waypost::Environment> environment_;
  std::shared_ptr<waypost::HostResolver> resolver_;  // null until first use: the system's
  std::unique_ptr<waypost::DetectorServices> services_;
  // The last detection's ProxyAnswer::browser_note and entries (see
  // BrowserFallback).
  std::string browser_note_;
  waypost::ProxyEntryList browser_entries_;
  bool registry_given_ = false;
  std::shared_ptr<waypost::MonotonicClock> clock_;  // null: the system's
  std::unique_ptr<waypost::NetworkEvents> network_events_;
  bool network_events_tried_ = false;  // opened, or failed to open, once
  std::shared_ptr<waypost::NetworkChangeDebounce> network_debounce_;
  std::shared_ptr<waypost::FailedProxies> failed_proxies_;
};

// Reads one preference of an open prefs.js (see prefs_file.cc): null when
// absent, else a new array (release with delete[]).
void GetPrefsValue(FILE* file, const char* name, char** value);

// Copies a script file; 1 on success, 0 on failure (a partial copy is removed).
int CopyPACFile(const char* source, const char* destination);

#endif  // WAYPOST_CORE_DETECTOR_H_
