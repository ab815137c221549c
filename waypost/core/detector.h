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

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "waypost/export.h"
#include "waypost/core/proxy_def.h"
#include "waypost/core/proxy_entry.h"
#include "waypost/util/text.h"
#include "waypost/util/vec.h"

namespace waypost {
class DetectorServices;
namespace pac {
struct KeptLocalScript;
class ScriptContext;
}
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

  // Which configuration sources exist on this machine, which one decides and
  // why: one line each, for support ("why this proxy?").
  WAYPOST_EXPORT void DescribeSources(std::string& report);

  // Splits `url` into host, port (default 80 for http:, 443 for https:, else
  // 0) and path. Returns false, writing nothing, when `url` has no ':'.
  //   "http://alpha.beta.gamma/a/b?c=d" -> alpha.beta.gamma, 80, "/a/b?c=d"
  //   "HTTPS://Host:8443"               -> Host, 8443, ""
  //   "host:8080"                       -> "8080", 0, "" (text before ':' is the scheme)
  WAYPOST_EXPORT static bool ExtractHostname(const char* url, char* host, int hostSize, int* port,
                                             char* path, int pathSize);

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

  // Used by the debug tool and the command-line host (exported for them).
  // Turns diagnostics on; a null dialog sends them to standard error. The
  // debug tool's window (CProxyDebugDlg) derives from the toolkit-free model.
  WAYPOST_EXPORT bool AttachDebugDialog(waypost::ProxyDebugModel* dialog);
  // Browser override of the dialog: 0 none, 1 IE, 2 Netscape, 3 Mozilla,
  // 4 Firefox, 5 Chromium/Chrome, 6 the system settings.
  WAYPOST_EXPORT bool SetBrowser(int choice);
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
  WAYPOST_INTERNAL char* ReadInternetSetting(const char* subkey, const char* valueName, unsigned int size, unsigned int* type);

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

  // The configuration sources and what they are handed (detector_services.h).
  WAYPOST_INTERNAL waypost::DetectorServices& Seam() { return *services_; }
  // Asks source `id` about `url` and hands its answer out as GetProxy does:
  // host cut to `hostSize` characters, port, result. -99 for a null argument.
  WAYPOST_INTERNAL int RunSource(waypost::SourceId id, const char* url, char* host, int hostSize, int* port);
  // The source GetProxy asks: the registry's default browser when a Windows
  // registry is configured, else the desktop's; the dialog's override last.
  WAYPOST_INTERNAL waypost::SourceId ChooseSource();
  // Whether a Windows registry is configured: one handed to the constructor,
  // WAYPOST_REGISTRY, or a Wine prefix holding user.reg or system.reg.
  WAYPOST_INTERNAL bool WindowsRegistryConfigured();

  // --- State (names as the rest of the library knows them) ----------------

  std::string pac_url;        // URL of the last script fetched through a callback
  std::string pac_copy_path;  // temporary copy marking that download as kept
  int pac_busy = 0;           // non-zero while GetProxyFromPAC runs
  DownloadFn download_fn = nullptr;
  DownloadTextFn download_text_fn = nullptr;
  // A download with the caller's state (the C interface's callback and its
  // data); used before the two above when set.
  std::function<bool(const char* url, std::string& localPath, std::string& detail)> download_hook;
  bool debug = false;
  waypost::ProxyDebugModel* debug_dialog = nullptr;  // not owned
  int browser_choice = 0;
  waypost::pac::ScriptContext* pac_context = nullptr;  // the started script
  bool keep_local_scripts = false;  // see KeepLocalScripts
  bool use_script_runner = false;   // see UseScriptRunner
  // The file:// script pac_context runs while kept, and what its files held.
  std::shared_ptr<waypost::pac::KeptLocalScript> kept_local_script;

 private:
  std::shared_ptr<waypost::RegistrySource> registry_;
  std::shared_ptr<const waypost::Environment> environment_;
  std::shared_ptr<waypost::HostResolver> resolver_;  // null until first use: the system's
  std::unique_ptr<waypost::DetectorServices> services_;
  bool registry_given_ = false;
};

// Reads one preference of an open prefs.js (see prefs_file.cc): null when
// absent, else a new array (release with delete[]).
void GetPrefsValue(FILE* file, const char* name, char** value);

// Copies a script file; 1 on success, 0 on failure (a partial copy is removed).
int CopyPACFile(const char* source, const char* destination);

#endif  // WAYPOST_CORE_DETECTOR_H_
