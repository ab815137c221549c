// GetProxyFromPAC: what a proxy auto-config script answers for a URL, as raw
// text, as a list of entries, or as the first entry's host and port.
//
// A detector keeps one started script: a script fetched through the host's
// download callback (and copied, see pac_location.cc) is started once and
// answers later requests for the same URL without a fetch or a new start. A
// file:// script is started afresh on every request, unless the host asked
// to keep local scripts (KeepLocalScripts): then it is kept until its file
// or the prelude changes.
//
// A kept script is started, and rebuilt, from the library's own copy: the
// host may delete its downloaded file as soon as the callback returned. A
// download whose start failed (a captive portal's page instead of a script)
// is not kept, so the next request fetches again.
//
// Answers are read as browsers read them (proxy_list.h): the host-and-port
// form takes the first HTTP proxy or DIRECT entry and answers 1 only when
// there is none.
//
// Results: 0 success; 1 the answer did not fit / no entry the form can hand
// out / the host did not fit; -1 QUORIN_INSTALL unset; -2 the fetch
// failed; -99 busy, bad argument, no started script, or the script call failed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/failed_proxies.h"
#include "waypost/core/result_codes.h"
#include "waypost/pac/engine_module.h"
#include "waypost/pac/file_stamp.h"
#include "waypost/pac/file_watch.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/proxy_list.h"
#include "waypost/pac/refresh_policy.h"
#include "waypost/pac/runner_client.h"
#include "waypost/pac/script_body.h"
#include "waypost/pac/script_file.h"
#include "waypost/pac/script_host.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/platform/host_resolver.h"
#include "waypost/platform/network_changes.h"
#include "waypost/util/strings.h"

namespace {

constexpr int kAnswerBufferBytes = 1024;
constexpr int kHostBufferChars = 1023;
constexpr int kPathBufferChars = 255;
constexpr unsigned kRuntimeBytes = 655360;
constexpr unsigned kStackChunk = 16384;
constexpr size_t kWholeAnswerFirstBytes = 65536;

// The list forms read answers of up to 1023 characters.
void ReportAnswerTooLong(CWaypost& detector, int size) {
  if (size > kAnswerBufferBytes) {
    detector.Report("GetProxyFromPAC: the script's answer of %d characters is longer than %d; not used", size - 1,
                    kAnswerBufferBytes - 1);
  }
}

// What the detector's scripts reach: its diagnostics, its resolver and its
// environment. The detector owns the context that holds this host, so the
// host never outlives it where it is called.
class DetectorScriptHost final : public waypost::pac::ScriptHost {
 public:
  explicit DetectorScriptHost(CWaypost& detector) : m_detector(detector) {}
  void ScriptError(const char* text, int level) override {
    if (level == 1) m_detector.Seam().NoteFailure(waypost::ScriptErrorReason(text));
    m_detector.ProxyDebugMessage(text, level);
  }
  void ScriptAlert(const char* text) override { m_detector.ProxyDebugMessage(text, 0); }
  std::shared_ptr<waypost::HostResolver> Resolver() override { return m_detector.Resolver(); }
  std::optional<std::string> Setting(const char* name) const override { return m_detector.Env().Get(name); }

 private:
  CWaypost& m_detector;
};

// Clears pac_busy on every way out of the answer form.
class BusyScope {
 public:
  explicit BusyScope(int& flag) : m_flag(flag) { m_flag = 1; }
  ~BusyScope() { m_flag = 0; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  int& m_flag;
};

// Whether the kept file:// script still answers for `pacUrl`: the same URL,
// started, and neither file changed since. The stamps are checked only when
// the watch reported something or has been quiet for a while (file_watch.h).
bool KeptLocalScriptServes(CWaypost& detector, const char* pacUrl) {
  waypost::pac::KeptLocalScript* kept = detector.kept_local_script.get();
  if (!detector.keep_local_scripts || kept == nullptr || detector.pac_context == nullptr ||
      detector.pac_context->Status() != WPJC_NoError || kept->url != pacUrl) {
    return false;
  }
  if (kept->watch != nullptr && kept->watch->Quiet()) return true;
  if (!kept->script.Unchanged(kept->script_path) || !kept->prelude.Unchanged(kept->prelude_path)) return false;
  if (kept->watch != nullptr) kept->watch->Checked();
  return true;
}

}  // namespace

// The destructor lives with the started script it deletes, so that the
// detector's own files never include the engine's.
CWaypost::~CWaypost() {
  delete pac_context;
  pac_context = nullptr;
  // The copy of a kept download only marked it as kept for this detector;
  // nothing else knows its name, so leaving it would only fill the folder.
  if (!pac_copy_path.empty()) std::remove(pac_copy_path.c_str());
}

void CWaypost::UseScriptRunner(bool use) { use_script_runner = use; }

void CWaypost::KeepLocalScripts(bool keep) {
  keep_local_scripts = keep;
  if (!keep) kept_local_script.reset();
}

int CWaypost::GetProxyFromPAC(const char* url, const char* pacUrl, char* answerBuf, int* answerSize) {
  if (pac_busy) return waypost::kFailed;
  if (url == nullptr || pacUrl == nullptr) return waypost::kFailed;
  BusyScope busy(pac_busy);
  Seam().ClearFailure();
  pac_answer.clear();
  pac_script_failed = false;

  char host[kHostBufferChars + 1] = "";
  char rest[kHostBufferChars + 1] = "";
  int port = 0;
  // A URL without a host gives an empty host; the script still runs.
  (void)ExtractHostname(url, host, kHostBufferChars, &port, rest, kPathBufferChars);

  fetch_held_back = false;
  NoticeNetworkChanges();
  std::string localPath;
  std::string detail;
  const bool cached = FindCachedPACFile(localPath, pacUrl) == 1;
  if (cached && pac_context != nullptr) RefreshKeptDownload(pacUrl);
  if (!cached && !KeptLocalScriptServes(*this, pacUrl)) {
    kept_local_script.reset();
    const bool remote = !waypost::StartsWithNoCase(pacUrl, "file://");
    // A failed fetch is tried again on its schedule, not at every lookup.
    if (remote && !retrying_script && kept_download != nullptr && kept_download->url == pacUrl &&
        kept_download->policy.failures() > 0 && !kept_download->policy.Due(NowMs())) {
      const waypost::pac::KeptDownload& failed = *kept_download;
      fetch_held_back = true;
      pac_script_failed = true;
      Report("GetProxyFromPAC: fetching %s failed (%s); tried again in %lld s",
             waypost::RedactCredentials(pacUrl).c_str(),
             failed.not_a_script.empty() ? failed.last_failure.c_str() : failed.not_a_script.c_str(),
             static_cast<long long>((failed.policy.WaitMs(NowMs()) + 999) / 1000));
      Seam().NoteFailure(failed.not_a_script.empty()
                             ? "cannot download the script: " + failed.last_failure
                             : std::string(pacUrl) + " is not a proxy script: " + failed.not_a_script);
      return failed.not_a_script.empty() ? waypost::kDownloadFailed : waypost::kFailed;
    }
    if (!DownloadPACFile(pacUrl, localPath, detail)) {
      pac_script_failed = true;
      Report("Unable to download pac file, %s", detail.c_str());
      Seam().NoteFailure("cannot download the script: " + detail);
      return waypost::kDownloadFailed;
    }
    delete pac_context;
    pac_context = nullptr;

    // The kept pair must name the script the context runs. A script that was
    // not kept (file://) replaces the context, so a kept download of another
    // URL would otherwise be answered by this script.
    if (pac_url != pacUrl && !pac_copy_path.empty()) {
      unlink(pac_copy_path.c_str());
      pac_url.clear();
      pac_copy_path.clear();
    }

    const std::optional<std::string> install = Env().Get("QUORIN_INSTALL");
    if (!install) return waypost::kConfigurationError;
    const std::string prelude = *install + "/etc/proxy-prelude.js";
    const bool kept = pac_url == pacUrl && !pac_copy_path.empty();
    const std::string scriptPath = kept ? pac_copy_path : localPath;
    const auto forgetKept = [&] {
      if (!kept) return;
      unlink(pac_copy_path.c_str());
      pac_url.clear();
      pac_copy_path.clear();
    };
    // A fetched page that cannot be a script (a captive portal's) never
    // reaches the engine, and is remembered as a failed fetch.
    if (remote) {
      waypost::pac::KeptDownload& fetched = KeptDownloadOf(pacUrl);
      const std::optional<std::string> body =
          waypost::LocalFileSystem().ReadFile(scriptPath, waypost::pac::kMaxScriptBytes, nullptr);
      const waypost::pac::ScriptBody shape = body ? waypost::pac::ClassifyScriptBody(*body)
                                                  : waypost::pac::ScriptBody::kScript;
      if (shape != waypost::pac::ScriptBody::kScript) {
        pac_script_failed = true;  // as a script that does not compile
        fetched.not_a_script = waypost::pac::DescribeScriptBody(shape);
        if (!retrying_script || fetched.policy.failures() == 0) fetched.policy.Failed(NowMs());
        fetched.has_content = false;
        Report("GetProxyFromPAC: %s is not a proxy script: %s; tried again in %lld s",
               waypost::RedactCredentials(pacUrl).c_str(), fetched.not_a_script.c_str(),
               static_cast<long long>(fetched.policy.WaitMs(NowMs()) / 1000));
        Seam().NoteFailure(waypost::RedactCredentials(pacUrl) + " is not a proxy script: " + fetched.not_a_script);
        forgetKept();
        return waypost::kFailed;
      }
      if (body) fetched.content_hash = waypost::pac::ContentHash(*body);
      fetched.has_content = body.has_value();
    }
    // Stamped before the start reads them: a change made while it runs
    // shows at the next request.
    std::shared_ptr<waypost::pac::KeptLocalScript> keptLocal;
    if (keep_local_scripts && !remote) {
      // Watched before stamped: a change after the stamps is reported.
      auto watch = std::make_unique<waypost::pac::FileWatch>(std::vector<std::string>{scriptPath, prelude});
      keptLocal = std::make_shared<waypost::pac::KeptLocalScript>(
          waypost::pac::KeptLocalScript{pacUrl, scriptPath, prelude, waypost::pac::FileStamp::Read(scriptPath),
                                        waypost::pac::FileStamp::Read(prelude), std::move(watch)});
    }
    pac_context = waypost::StartDetectorScript(*this, prelude, scriptPath);
    if (pac_context != nullptr) kept_local_script = std::move(keptLocal);
    if (remote) {
      waypost::pac::KeptDownload& fetched = KeptDownloadOf(pacUrl);
      if (pac_context != nullptr) {
        fetched.policy.Fetched(NowMs(), fetched.fetched_freshness_ms);
      } else {
        if (!retrying_script || fetched.policy.failures() == 0) fetched.policy.Failed(NowMs());
        fetched.last_failure = "the script does not start";
        fetched.etag.clear();
        fetched.last_modified.clear();
      }
    }
    if (pac_context == nullptr) forgetKept();
  }

  if (pac_context == nullptr) return waypost::kFailed;
  std::string answer;
  if (!pac_context->CallFindProxyForURL(url, host, answer)) {
    pac_script_failed = true;
    return waypost::kFailed;
  }
  // A kept script's refresh that did not start left the old one answering.
  pac_script_failed = false;
  pac_answer = answer;
  return waypost::pac::CopyAnswer(answer, answerBuf, answerSize);
}

int CWaypost::GetProxyFromPAC(const char* url, const char* pacUrl, Vec<ProxyDefStruct>& list) {
  char answer[kAnswerBufferBytes];
  int size = kAnswerBufferBytes;
  const int result = GetProxyFromPAC(url, pacUrl, answer, &size);
  if (result == 1) ReportAnswerTooLong(*this, size);
  if (result != 0) return result;
  Vec<ProxyDefStruct> read;
  if (waypost::pac::AppendProxyEntries(answer, read) != 0) {
    Report("GetProxyFromPAC: no PROXY or DIRECT entry in %s",
           waypost::pac::DescribeAnswer(answer, waypost::pac::ReadPacAnswer(answer)).c_str());
    return waypost::kScriptUnusable;
  }
  PutFailedProxiesLast(read);
  for (int i = 0; i < read.count; ++i) list.Add(read.data[i]);
  return waypost::kScriptAnswered;
}

int CWaypost::GetProxyFromPAC(const char* url, char* host, int hostSize, int* port, const char* pacUrl) {
  if (host == nullptr || port == nullptr) return waypost::kFailed;
  char answer[kAnswerBufferBytes];
  int size = kAnswerBufferBytes;
  const int result = GetProxyFromPAC(url, pacUrl, answer, &size);
  if (result == 1) ReportAnswerTooLong(*this, size);
  if (result != 0) return result;

  // The first entry the host can use; the others are alternatives it does
  // not try.
  waypost::pac::PacAnswer read = waypost::pac::ReadPacAnswer(answer);
  PutFailedProxiesLast(read.entries, "GetProxyFromPAC");
  const waypost::ProxyEntry* first = waypost::pac::FirstHttpEntry(read.entries);
  if (first == nullptr) {
    Report("GetProxyFromPAC: no entry an HTTP client can use in %s",
           waypost::pac::DescribeAnswer(answer, read).c_str());
    return waypost::kScriptUnusable;
  }
  if (first != &read.entries.front() || !read.not_understood.empty()) {
    Report("GetProxyFromPAC: using the first PROXY or DIRECT entry of %s",
           waypost::pac::DescribeAnswer(answer, read).c_str());
  }
  if (first->kind == waypost::ProxyKind::kDirect) {
    host[0] = '\0';
    *port = 0;
    Report("GetProxyFromPAC succeeded.  Direct connection detected.");
    return waypost::kScriptAnswered;
  }
  if (hostSize < 0 || first->host.size() > static_cast<size_t>(hostSize)) {
    // Neither written: a cut host would name another machine, and the
    // buffer's old contents are no answer.
    Report("GetProxyFromPAC: proxy host '%s' is longer than %d characters; not used", first->host.c_str(), hostSize);
    return waypost::kScriptUnusable;
  }
  std::memcpy(host, first->host.c_str(), first->host.size() + 1);
  *port = first->port;
  Report("GetProxyFromPAC succeeded.  proxy=%s, port=%d.", host, *port);
  return waypost::kScriptAnswered;
}

namespace waypost::pac {

int GetProxyEntriesFromPAC(CWaypost& detector, const char* url, const char* pacUrl, ProxyEntryList& entries,
                           ProxyKind plain_socks) {
  // Room for nearly every answer at once: a second call runs the script
  // again.
  std::vector<char> answer(kWholeAnswerFirstBytes);
  int size = static_cast<int>(answer.size());
  int result = detector.GetProxyFromPAC(url, pacUrl, answer.data(), &size);
  if (result == 1 && size > static_cast<int>(answer.size())) {
    answer.resize(static_cast<size_t>(size));
    result = detector.GetProxyFromPAC(url, pacUrl, answer.data(), &size);
  }
  if (result != 0) return result;
  PacAnswer read = ReadPacAnswer(answer.data(), plain_socks);
  if (read.entries.empty()) {
    // Every browser reads an answer it cannot use as DIRECT (Chromium's
    // SetFromPacString: "If the proxy list string parsed to empty,
    // automatically fall-back to DIRECT"; Firefox's ProcessPACString).
    detector.Report("GetProxyFromPAC: no entry understood in %s: the browser connects directly",
                    DescribeAnswer(answer.data(), read).c_str());
    entries.push_back(ProxyEntry{});
    return waypost::kScriptAnswered;
  }
  entries.insert(entries.end(), read.entries.begin(), read.entries.end());
  return waypost::kScriptAnswered;
}

}  // namespace waypost::pac

namespace waypost {

int ScriptWholeAnswer(CWaypost& detector, const char* url, const char* scriptUrl, ProxyEntryList& entries) {
  return pac::GetProxyEntriesFromPAC(detector, url, scriptUrl, entries);
}

pac::ScriptContext* StartDetectorScript(CWaypost& detector, const std::string& prelude, const std::string& scriptPath) {
  // The engine is loaded with the first script; a host that never runs
  // one never maps it. Scripts run in the runner process where the host
  // has an engine of its own or asks for it (runner_client.h).
  std::string whyNoEngine;
  const bool runner = detector.use_script_runner || detector.Env().Get("WAYPOST_PAC_PROCESS").value_or("") == "1";
  pac::ScriptEngine* engine = pac::ChooseScriptEngine(runner, whyNoEngine);
  if (engine == nullptr) {
    detector.Report("%s", whyNoEngine.c_str());
    detector.Seam().NoteFailure(whyNoEngine);
    return nullptr;
  }
  pac::ScriptContext* context =
      engine->NewContext(prelude.c_str(), scriptPath.c_str(), ScriptHostFor(detector), kRuntimeBytes, kStackChunk);
  if (context == nullptr || context->Status() == WPJC_NoError) return context;
  const int status = context->Status();
  // The script's own faults; the others are the engine's or the prelude's.
  detector.pac_script_failed = status == WPJC_FileMissing || status == WPJC_JS_CompilePacFileError ||
                               status == WPJC_JS_ExecutePacFileError;
  if (status >= WPJC_BadArgument && status <= WPJC_LastError) {
    // Our own text, ending in the line feed it always had.
    if (const char* message = engine->StatusMessage(status)) detector.ProxyDebugMessage(message, 0);
  }
  delete context;
  if (access(scriptPath.c_str(), R_OK) != 0) {
    detector.Report("Unable to locate local copy of pac file  %s", scriptPath.c_str());
    detector.Seam().NoteFailure("cannot open the script " + scriptPath);
  }
  return nullptr;
}

bool ScriptAnswerUnderstoodNothing(const CWaypost& detector) {
  return !detector.pac_answer.empty() && pac::ReadPacAnswer(detector.pac_answer).entries.empty();
}

std::shared_ptr<pac::ScriptHost> ScriptHostFor(CWaypost& detector) {
  return std::make_shared<DetectorScriptHost>(detector);
}

}  // namespace waypost
