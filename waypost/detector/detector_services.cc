// The detector's side of the source seam. The script evaluator keeps the
// behaviour every reader had when it let the script decide: one answer (or a
// few tries), the failure line, and SOCKS-only answers left undetermined.
#include "waypost/core/detector_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/core/host_extraction.h"
#include "waypost/core/result_codes.h"

namespace waypost {

namespace {

// The host buffer handed to the script's host-and-port form. Script answers
// are far shorter (the answer buffer holds 1023 characters), so a caller's
// larger size never changes what fits.
constexpr int kScriptHostChars = 4096;

}  // namespace

bool DetectorDiagnostics::Enabled() const { return m_detector.debug; }

void DetectorDiagnostics::Line(const char* message, int level) { m_detector.ProxyDebugMessage(message, level); }

std::string DetectorScripts::ScriptLocation(const std::string& configured) {
  if (configured.empty()) return std::string();
  std::vector<char> copy(configured.c_str(), configured.c_str() + configured.size() + 1);
  char* location = m_detector.GetProxyPACURL(copy.data());
  std::string result = location != nullptr ? location : "";
  delete[] location;
  return result;
}

ProxyAnswer DetectorScripts::Decide(const ProxyRequest& request, const std::string& scriptUrl,
                                    const ScriptOptions& options) {
  const int hostSize = std::min(request.host_size, kScriptHostChars);
  std::vector<char> host(static_cast<size_t>(std::max(hostSize, 0)) + 1, '\0');
  int port = 0;
  int r = kFailed;
  for (int attempt = 0; attempt < std::max(options.tries, 1); ++attempt) {
    m_detector.retrying_script = attempt > 0;
    r = m_detector.GetProxyFromPAC(request.url, host.data(), hostSize, &port, scriptUrl.c_str());
    if (r == kScriptAnswered || m_detector.fetch_held_back) break;
  }
  m_detector.retrying_script = false;

  // What the script said, before the whole list runs it again.
  const bool scriptFailed = m_detector.pac_script_failed;
  const bool nothingUnderstood = r == kScriptUnusable && ScriptAnswerUnderstoodNothing(m_detector);

  // The whole list asks the script again for its whole answer: the
  // host-and-port form above stays exactly GetProxy's.
  ProxyEntryList entries;
  if (request.whole_list && r >= 0) {
    (void)ScriptWholeAnswer(m_detector, request.url, scriptUrl.c_str(), entries);
  }
  Diagnostics& diagnostics = m_detector.Seam().diagnostics();
  if (nothingUnderstood) {
    // "PROXY", "HTTPS", "DIRECT foopy:10": every browser connects directly
    // (the host-and-port form named the answer).
    ProxyAnswer direct = ProxyAnswer::Direct();
    if (!entries.empty()) direct.entries = std::move(entries);
    return direct;
  }
  if (r != kScriptAnswered) {
    // The failure line and code; host and port as the script left them.
    ProxyAnswer failed = ScriptFailed(r, options, diagnostics);
    failed.host = host.data();
    failed.port = port;
    failed.entries = std::move(entries);
    if (r < 0 && scriptFailed) {
      // GetProxy's code and lines stay; what the browser does is said beside
      // them.
      if (options.mandatory) {
        failed.browser_note = "the script is mandatory (ProxyPacMandatory): the browser fails the request";
      } else if (options.direct_on_failure) {
        failed.browser_note = "the script failed; the browser connects directly";
        failed.entries = {ProxyEntry{}};
      }
    }
    return failed;
  }
  ProxyAnswer answer;
  answer.result = kAnswered;
  answer.host = host.data();
  answer.port = port;
  answer.entries = std::move(entries);
  return answer;
}

void DetectorScripts::ForgetKeptScript() {
  if (!m_detector.pac_copy_path.empty()) std::remove(m_detector.pac_copy_path.c_str());
  m_detector.pac_copy_path.clear();
  m_detector.pac_url.clear();
}

bool DetectorScripts::Download(const std::string& url, std::string& localPath, std::string& detail) {
  return m_detector.RunDownloadCallback(url.c_str(), localPath, detail);
}

DetectorServices::DetectorServices(CWaypost& detector)
    : m_detector(detector), m_diagnostics(detector), m_scripts(detector) {}

SourceServices DetectorServices::Services() {
  return SourceServices{m_diagnostics, m_detector.Registry(), m_detector.Env(), m_files, m_scripts};
}

ProxySource& DetectorServices::Source(SourceId id) {
  std::unique_ptr<ProxySource>& source = m_sources.at(static_cast<size_t>(id));
  if (!source) source = MakeProxySource(id, m_options);
  return *source;
}

std::string ScriptErrorReason(const char* text) {
  const std::string_view all(text != nullptr ? text : "");
  const std::string_view first = all.substr(0, all.find_first_of("\r\n"));
  constexpr std::string_view kError = "Javascript error (flags=";
  if (first.compare(0, kError.size(), kError) != 0) return std::string(first);
  const size_t open = first.find(": '");
  std::string message(open == std::string_view::npos ? first : first.substr(open + 3));
  if (!message.empty() && message.back() == '\'') message.pop_back();
  constexpr std::string_view kLine = "On line ";
  const size_t at = all.find(kLine);
  const int line = at == std::string_view::npos ? 0 : std::atoi(std::string(all.substr(at + kLine.size(), 12)).c_str());
  return line > 0 ? "script error on line " + std::to_string(line) + ": " + message : "script error: " + message;
}

void DetectorServices::SetFirefoxProfile(std::string folder) {
  m_options.firefox_profile = std::move(folder);
  m_sources.at(static_cast<size_t>(SourceId::kFirefox)).reset();
}

}  // namespace waypost

// Here, not beside the list's reader in core: the detector's diagnostics are
// the detector layer's.
bool CWaypost::IsInExclusionList(const char* url, char* list) {
  if (url == nullptr || list == nullptr) return false;
  waypost::DetectorDiagnostics diagnostics(*this);
  return waypost::IsInExclusionList(url, list, diagnostics);
}
