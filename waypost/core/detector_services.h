// What a detector hands its configuration sources (proxy_source.h): its
// diagnostics channel, its script evaluator over GetProxyPACURL and
// GetProxyFromPAC, the local files, and one instance of each source, made on
// first use. Internal to the library.
#ifndef WAYPOST_CORE_DETECTOR_SERVICES_H_
#define WAYPOST_CORE_DETECTOR_SERVICES_H_

#include <array>
#include <memory>
#include <string>

#include "waypost/core/proxy_source.h"
#include "waypost/platform/file_system.h"

class CWaypost;

namespace waypost {
namespace pac {
class ScriptContext;
class ScriptHost;
}  // namespace pac

// The detector's channel: Line is ProxyDebugMessage, Report formats only
// while a dialog is attached (as CWaypost::Report).
class DetectorDiagnostics : public Diagnostics {
 public:
  explicit DetectorDiagnostics(CWaypost& detector) : m_detector(detector) {}
  bool Enabled() const override;
  void Line(const char* message, int level = 0) override;

 private:
  CWaypost& m_detector;
};

// The script evaluator of one detector: its started script, its kept
// download and its download callbacks.
class DetectorScripts : public ScriptEvaluator {
 public:
  explicit DetectorScripts(CWaypost& detector) : m_detector(detector) {}
  std::string ScriptLocation(const std::string& configured) override;
  ProxyAnswer Decide(const ProxyRequest& request, const std::string& scriptUrl, const ScriptOptions& options) override;
  void ForgetKeptScript() override;
  bool Download(const std::string& url, std::string& localPath, std::string& detail) override;
  std::string NotAScript(const std::string& url) override;
  void PutFailedProxiesLast(ProxyEntryList& entries) override;

 private:
  CWaypost& m_detector;
};

class DetectorServices {
 public:
  explicit DetectorServices(CWaypost& detector);

  // The services for one request. The registry is made on first use (see
  // CWaypost::Registry).
  SourceServices Services();

  // The detector's own instance of source `id`.
  ProxySource& Source(SourceId id);

  // The Firefox profile folder chosen by hand ("" finds the default one);
  // takes effect from the next detection.
  void SetFirefoxProfile(std::string folder);

  Diagnostics& diagnostics() { return m_diagnostics; }
  // The script evaluator alone: reaching it makes no registry.
  ScriptEvaluator& scripts() { return m_scripts; }

  // Why the current call failed, in one line for people ("cannot download
  // the script: 404 Not Found", "script error on line 3: x is not
  // defined"); the latest explanation wins. Noted where the failure is
  // found, so that no front end reads the diagnostics to learn it.
  void NoteFailure(std::string reason) { m_failure_reason = std::move(reason); }
  void ClearFailure() { m_failure_reason.clear(); }
  const std::string& failure_reason() const { return m_failure_reason; }

 private:
  static constexpr size_t kSourceCount = static_cast<size_t>(SourceId::kLast) + 1;

  CWaypost& m_detector;
  DetectorDiagnostics m_diagnostics;
  DetectorScripts m_scripts;
  LocalFileSystem m_files;
  std::array<std::unique_ptr<ProxySource>, kSourceCount> m_sources;
  SourceOptions m_options;
  std::string m_failure_reason;
};

// The failure reason of a script error as the engine reports it (its text
// starts "Javascript error (flags=...): 'MESSAGE'" with "On line N of ..."
// after it): "script error on line N: MESSAGE"; other texts: their first
// line.
std::string ScriptErrorReason(const char* text);

// The script's whole typed answer for `url`, appended to `entries`: 0 when
// something was understood, else the answer form's code. Defined with the
// script runner (detector/get_proxy_from_pac.cc).
int ScriptWholeAnswer(CWaypost& detector, const char* url, const char* scriptUrl, ProxyEntryList& entries);

// Whether the last answer the detector's script gave holds no entry that is
// understood ("PROXY", "HTTPS", "DIRECT foopy:10"); false when there was no
// answer. Defined with the script runner.
bool ScriptAnswerUnderstoodNothing(const CWaypost& detector);

// The host of the scripts `detector` starts (pac/script_host.h): their errors
// and alerts go to its ProxyDebugMessage, their lookups to its Resolver(),
// their settings come from its environment. The detector must outlive it
// wherever it is called. Defined with the script runner
// (detector/get_proxy_from_pac.cc).
std::shared_ptr<pac::ScriptHost> ScriptHostFor(CWaypost& detector);

// Starts the prelude and the script at `scriptPath` for `detector` on the
// engine it uses (in process, or the runner): the started script, or null
// after lines that say why. Defined with the script runner.
pac::ScriptContext* StartDetectorScript(CWaypost& detector, const std::string& prelude, const std::string& scriptPath);

}  // namespace waypost

#endif  // WAYPOST_CORE_DETECTOR_SERVICES_H_
