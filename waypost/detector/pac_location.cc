// Turning a browser's automatic-configuration URL into a local script file.
//
// The library never opens a connection itself: every fetch goes through the
// host's download callbacks. A script fetched that way is "kept": pac_url
// names it and pac_copy_path names a private copy that marks the download as
// usable, so the next request for the same URL reuses the started script.
//
// Where this differs from the classic Windows behaviour, on purpose:
// - the copy is made with mkstemp (never a guessable name) and in binary mode;
// - a file:// URL names a POSIX path: file:///etc/proxy.pac is /etc/proxy.pac
//   and file://localhost/x is /x;
// - a detector deletes the copy it made when a later download replaces it, so
//   repeated downloads do not fill the temporary folder;
// - the .ins value is read into a buffer of each call, not one shared by the
//   process, so detectors on different threads may read .ins files at once;
// - only regular files are read as .ins files, checked before they are
//   opened: a FIFO would block the detection past any time-out, a device
//   would never end (the engine applies the same rule to scripts);
// - a script named by a remote (http, https) .ins file must be remote too: a
//   file on the network may not point the detector at local files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/proxy_source.h"
#include "waypost/pac/refresh_policy.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/ini_file.h"
#include "waypost/util/strings.h"

namespace {

// An .ins value may hold at most this many characters; a value that fills it
// may have been cut and is not used.
constexpr size_t kInsValueChars = 2047;
constexpr size_t kCopyChunk = 1024;

// A copy of `text` in a new array, or null when no memory is left.
char* NewArrayCopy(const char* text, size_t length) {
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Copies `in` to `out` and closes both. True only when every byte read was
// written, nothing failed to read, and the written data reached the file.
bool CopyAndClose(FILE* in, FILE* out) {
  char chunk[kCopyChunk];
  size_t total_read = 0;
  size_t total_written = 0;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, in);
    if (n == 0) break;
    total_read += n;
    total_written += std::fwrite(chunk, 1, n, out);
  }
  const bool read_failed = std::ferror(in) != 0;
  std::fclose(in);
  const bool write_failed = std::fclose(out) != 0;
  return !read_failed && !write_failed && total_read == total_written;
}

// The POSIX path a file:// URL names: the leading '/' is kept and
// "localhost" names this machine.
const char* FileUrlPath(const char* url) {
  const char* path = url + 7;
  if (waypost::StartsWithNoCase(path, "localhost/")) path += 9;
  return path;
}

bool IsRemoteUrl(const char* url) {
  return waypost::StartsWithNoCase(url, "http://") || waypost::StartsWithNoCase(url, "https://");
}

// Whether something other than a regular file is at `path` (a missing file
// is left to the open that follows, which reports it as before).
bool IsSpecialFile(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

int CopyPACFile(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  // The source first: a missing source must not leave an empty destination.
  FILE* in = std::fopen(source, "rb");
  if (in == nullptr) return 0;
  FILE* out = std::fopen(destination, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return 0;
  }
  if (!CopyAndClose(in, out)) {
    std::remove(destination);
    return 0;
  }
  return 1;
}

bool CWaypost::RunDownloadCallback(const char* url, std::string& localPath, std::string& detail) {
  if (conditional_download_fn != nullptr) {
    waypost::DownloadReply reply;
    if (!FetchScript(url, nullptr, reply)) {
      detail = reply.detail;
      return false;
    }
    localPath = reply.local_path;
    return true;
  }
  if (download_hook) return download_hook(url, localPath, detail);
  if (download_fn != nullptr) return download_fn(url, localPath, detail);
  if (download_text_fn == nullptr) return false;
  Text textPath(localPath.c_str());
  Text textDetail(detail.c_str());
  const bool ok = download_text_fn(url, textPath, textDetail);
  // Copied whatever the outcome: a failing callback may still describe why.
  localPath = textPath.Chars();
  detail = textDetail.Chars();
  return ok;
}

char* CWaypost::NormalizePACURL(char* url) {
  if (url == nullptr) return nullptr;
  const std::string normalized =
      waypost::AddMissingScriptScheme(url, Seam().diagnostics(), "Adding http:// prefix to the url");
  if (normalized.size() == std::strlen(url)) return url;
  char* prefixed = NewArrayCopy(normalized.c_str(), normalized.size());
  if (prefixed == nullptr) return url;
  delete[] url;
  return prefixed;
}

char* CWaypost::GetProxyPACURL(char* url) {
  if (url == nullptr) return nullptr;
  Seam().ClearFailure();
  char* u = NormalizePACURL(NewArrayCopy(url, std::strlen(url)));
  if (u == nullptr) return nullptr;
  // Script URLs are shown without the credentials they may carry.
  Report("pac url: %s", waypost::RedactCredentials(u).c_str());

  // A bare suffix test, as the browser's own: "x.INS" and "xins" both match.
  const size_t length = std::strlen(u);
  if (length < 3 || !waypost::StartsWithNoCase(u + length - 3, "ins")) return u;

  Report("File is .ins, downloading to locate real PAC URL");
  std::string localPath;
  std::string detail;
  // A local .ins that is a FIFO or a device would block the callback itself.
  if (waypost::StartsWithNoCase(u, "file://") && IsSpecialFile(FileUrlPath(u))) {
    Report("GetProxyPACURL: %s is not a regular file", waypost::RedactCredentials(u).c_str());
    delete[] u;
    return nullptr;
  }
  if (!RunDownloadCallback(u, localPath, detail)) {
    Report("GetProxyPACURL: URLDownloadToCacheFile failed for %s", waypost::RedactCredentials(u).c_str());
    Seam().NoteFailure("cannot download " + waypost::RedactCredentials(u));
    delete[] u;
    return nullptr;
  }
  if (IsSpecialFile(localPath.c_str())) {
    Report("GetProxyPACURL: %s is not a regular file", localPath.c_str());
    delete[] u;
    return nullptr;
  }

  std::string value = waypost::ReadIniString(localPath.c_str(), "URL", "AutoConfigJSURL", "", kInsValueChars);
  value.resize(std::strlen(value.c_str()));  // the value ends at a NUL, as in a C buffer
  if (value.empty() || value.size() >= kInsValueChars) {
    Report("Failed to find AutoConfigJSURL in .ins file");
    return u;
  }
  const bool remoteIns = IsRemoteUrl(u);
  char* found = NewArrayCopy(value.c_str(), value.size());
  delete[] u;
  if (found == nullptr) return nullptr;
  // The named script is taken as it is: a second .ins is not followed.
  u = NormalizePACURL(found);
  Report("Found AutoConfigJSURL: %s", waypost::RedactCredentials(value).c_str());
  if (remoteIns && u != nullptr && !IsRemoteUrl(u)) {
    Report("GetProxyPACURL: a remote .ins file may only name a remote script, not %s",
           waypost::RedactCredentials(u).c_str());
    delete[] u;
    return nullptr;
  }
  return u;
}

bool CWaypost::DownloadPACFile(const char* url, std::string& localPath, std::string& detail) {
  if (url == nullptr) return false;
  if (waypost::StartsWithNoCase(url, "file://")) {
    // The engine refuses what is no regular file when it opens the script.
    localPath = FileUrlPath(url);
    return true;
  }
  if (!waypost::StartsWithNoCase(url, "http") || std::strstr(url, "://") == nullptr) return false;

  // The fetch's outcome and headers go with the URL: they decide when it is
  // fetched again (kept_download.cc).
  waypost::DownloadReply reply;
  waypost::pac::KeptDownload& fetched = KeptDownloadOf(url);
  if (!FetchScript(url, nullptr, reply)) {
    detail = reply.detail;
    // A reader's retries within one detection are one attempt, not steps
    // of the back-off.
    if (!retrying_script || fetched.policy.failures() == 0) fetched.policy.Failed(NowMs());
    fetched.last_failure = detail;
    fetched.not_a_script.clear();
    return false;
  }
  localPath = reply.local_path;
  fetched.fetched_freshness_ms =
      waypost::pac::FreshnessFromHeaders(reply.cache_control, reply.expires, reply.date, WallSeconds());
  fetched.etag = reply.etag;
  fetched.last_modified = reply.last_modified;
  fetched.not_a_script.clear();
  fetched.last_failure.clear();
  fetched.has_rejected = false;
  pac_url = url;

  const std::optional<std::string> tmpdir = Env().Get("TMPDIR");
  std::string name = (tmpdir && !tmpdir->empty() ? *tmpdir : std::string("/tmp")) + "/nsPacXXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return true;  // no name: the kept pair stays as it was

  bool copied = false;
  FILE* in = std::fopen(localPath.c_str(), "rb");
  FILE* out = in != nullptr ? fdopen(fd, "wb") : nullptr;
  if (out != nullptr) {
    copied = CopyAndClose(in, out);
  } else {
    if (in != nullptr) std::fclose(in);
    close(fd);
  }
  if (!copied) {
    unlink(name.c_str());
    name.clear();
  }
  // The copy only marks the download as kept; the one it replaces is ours
  // and nothing else refers to it.
  if (!pac_copy_path.empty() && pac_copy_path != name) unlink(pac_copy_path.c_str());
  pac_copy_path = name;
  return true;
}

int CWaypost::FindCachedPACFile(std::string& localPath, const char* url) {
  if (pac_url.empty() || pac_copy_path.empty() || url == nullptr) return 0;
  if (pac_url != url) return 0;
  localPath = pac_copy_path;
  return 1;
}
