// Re-checking a kept download, as browsers re-check their proxy script.
//
// A script fetched through the host's callback is started once and kept
// (pac_location.cc). Once its freshness has run out (refresh_policy.h) the
// next lookup fetches it again, conditionally when the host's callback can:
//
//   the re-check gives               what happens
//   a failure                        the kept script answers; retried after 8 s, 32 s, 2 min, 4 h
//   304 Not Modified                 the kept script answers; next check by the new headers
//   the same bytes                   the same (the engine is not restarted)
//   a page, or no FindProxyForURL    the kept script answers; retried as a failure
//   a version that does not start    the same, and that version is not started again
//   a version that starts            it replaces the kept script and its copy
//
// The lookup that re-checks waits for the fetch, as the first lookup waited
// for the first one; the others never do.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/pac/engine_module.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/refresh_policy.h"
#include "waypost/pac/script_body.h"
#include "waypost/pac/script_file.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/util/strings.h"

namespace {

long long Seconds(int64_t ms) { return static_cast<long long>((ms + 999) / 1000); }

// The caching headers of `reply` into `kept`, for the next re-check.
void TakeHeaders(CWaypost& detector, const waypost::DownloadReply& reply, waypost::pac::KeptDownload& kept) {
  kept.fetched_freshness_ms =
      waypost::pac::FreshnessFromHeaders(reply.cache_control, reply.expires, reply.date, detector.WallSeconds());
  kept.etag = reply.etag;
  kept.last_modified = reply.last_modified;
}

// A private copy of `content`, or "" when none could be written.
std::string WriteCopy(const CWaypost& detector, const std::string& content) {
  const std::optional<std::string> tmpdir = detector.Env().Get("TMPDIR");
  std::string name = (tmpdir && !tmpdir->empty() ? *tmpdir : std::string("/tmp")) + "/nsPacXXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    close(fd);
    unlink(name.c_str());
    return std::string();
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  if (std::fclose(out) != 0 || !written) {
    unlink(name.c_str());
    return std::string();
  }
  return name;
}

}  // namespace

waypost::pac::KeptDownload& CWaypost::KeptDownloadOf(const char* pacUrl) {
  if (!kept_download || kept_download->url != pacUrl) {
    kept_download = std::make_shared<waypost::pac::KeptDownload>();
    kept_download->url = pacUrl;
  }
  return *kept_download;
}

bool CWaypost::FetchScript(const char* url, const waypost::pac::KeptDownload* kept, waypost::DownloadReply& reply) {
  reply = waypost::DownloadReply();
  if (conditional_download_fn == nullptr) return RunDownloadCallback(url, reply.local_path, reply.detail);
  waypost::DownloadRequest request;
  request.url = url;
  if (kept != nullptr) {
    request.if_none_match = kept->etag;
    request.if_modified_since = kept->last_modified;
  }
  const bool ok = conditional_download_fn(request, reply);
  if (ok && reply.not_modified && kept == nullptr) {
    // Nothing was asked conditionally, so there is no copy a 304 could mean.
    reply.detail = "not modified, but nothing was kept";
    return false;
  }
  return ok;
}

void CWaypost::RefreshKeptDownload(const char* pacUrl) {
  const int64_t now = NowMs();
  if (!kept_download || kept_download->url != pacUrl) {
    // A kept pair set some other way has no schedule yet: it starts now.
    KeptDownloadOf(pacUrl).policy.Fetched(now, std::nullopt);
    return;
  }
  waypost::pac::KeptDownload& kept = *kept_download;
  if (!kept.policy.Due(now)) return;

  const std::optional<std::string> install = Env().Get("QUORIN_INSTALL");
  if (!install) return;  // no prelude: nothing could be started
  const std::string prelude = *install + "/etc/proxy-prelude.js";
  // Shown without the credentials a script URL may carry.
  const std::string shown = waypost::RedactCredentials(pacUrl);
  Report("GetProxyFromPAC: re-checking %s", shown.c_str());
  waypost::DownloadReply reply;
  if (!FetchScript(pacUrl, &kept, reply)) {
    kept.policy.Failed(now);
    kept.last_failure = reply.detail;
    Report("GetProxyFromPAC: re-checking %s failed (%s); the kept script answers; tried again in %lld s", shown.c_str(),
           reply.detail.c_str(), Seconds(kept.policy.WaitMs(now)));
    return;
  }
  const std::string oldEtag = kept.etag;
  const std::string oldLastModified = kept.last_modified;
  TakeHeaders(*this, reply, kept);
  if (reply.not_modified) {
    // A 304 may leave the validators out; the kept copy's still hold.
    if (kept.etag.empty()) kept.etag = oldEtag;
    if (kept.last_modified.empty()) kept.last_modified = oldLastModified;
    kept.policy.Fetched(now, kept.fetched_freshness_ms);
    Report("GetProxyFromPAC: %s not modified; next check in %lld s", shown.c_str(), Seconds(kept.policy.WaitMs(now)));
    return;
  }

  std::string problem;
  const std::optional<std::string> content =
      waypost::LocalFileSystem().ReadFile(reply.local_path, waypost::pac::kMaxScriptBytes, &problem);
  const std::optional<std::string> old =
      waypost::LocalFileSystem().ReadFile(pac_copy_path, waypost::pac::kMaxScriptBytes, nullptr);
  if (!content) {
    kept.policy.Failed(now);
    kept.last_failure = "the fetched file cannot be read: " + problem;
    Report("GetProxyFromPAC: re-checking %s failed (%s); the kept script answers; tried again in %lld s", shown.c_str(),
           kept.last_failure.c_str(), Seconds(kept.policy.WaitMs(now)));
    return;
  }
  if (old && *old == *content) {
    kept.policy.Fetched(now, kept.fetched_freshness_ms);
    Report("GetProxyFromPAC: %s unchanged; next check in %lld s", shown.c_str(), Seconds(kept.policy.WaitMs(now)));
    return;
  }
  const uint64_t hash = waypost::pac::ContentHash(*content);
  // The validators stay the kept copy's until a new version is running.
  const auto keepOldVersion = [&](const char* why) {
    kept.etag = oldEtag;
    kept.last_modified = oldLastModified;
    kept.rejected_hash = hash;
    kept.has_rejected = true;
    kept.policy.Failed(now);
    kept.last_failure = why;
    Report("GetProxyFromPAC: the new version of %s %s; the kept script answers; tried again in %lld s", shown.c_str(),
           why, Seconds(kept.policy.WaitMs(now)));
  };
  if (kept.has_rejected && kept.rejected_hash == hash) {
    keepOldVersion("is the one that did not start");
    return;
  }
  const waypost::pac::ScriptBody shape = waypost::pac::ClassifyScriptBody(*content);
  if (shape != waypost::pac::ScriptBody::kScript) {
    keepOldVersion(shape == waypost::pac::ScriptBody::kHtmlPage ? "is an HTML page"
                                                                : "does not define FindProxyForURL");
    return;
  }
  const std::string copy = WriteCopy(*this, *content);
  if (copy.empty()) {
    keepOldVersion("cannot be copied");
    return;
  }
  waypost::pac::ScriptContext* started = waypost::StartDetectorScript(*this, prelude, copy);
  if (started == nullptr) {
    unlink(copy.c_str());
    keepOldVersion("does not start");
    return;
  }
  delete pac_context;
  pac_context = started;
  unlink(pac_copy_path.c_str());
  pac_copy_path = copy;
  kept.content_hash = hash;
  kept.has_content = true;
  kept.has_rejected = false;
  kept.last_failure.clear();
  kept.policy.Fetched(now, kept.fetched_freshness_ms);
  Report("GetProxyFromPAC: %s changed: the new version answers from now on; next check in %lld s", shown.c_str(),
         Seconds(kept.policy.WaitMs(now)));
}

namespace waypost {

std::string DetectorScripts::NotAScript(const std::string& url) {
  const pac::KeptDownload* kept = m_detector.kept_download.get();
  return kept != nullptr && kept->url == url ? kept->not_a_script : std::string();
}

}  // namespace waypost
