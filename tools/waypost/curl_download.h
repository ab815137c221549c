// The host's download callback, on libcurl.
//
// Fetches http, https and file URLs (redirects only to http and https),
// directly, never through a proxy: a proxy auto-config script is what tells
// which proxy to use. Limits, each with an environment setting:
//   WAYPOST_DOWNLOAD_CONNECT_MS  connection time-out     (default 10000)
//   WAYPOST_DOWNLOAD_TIMEOUT_MS  whole transfer          (default 30000)
//   WAYPOST_DOWNLOAD_MAX_BYTES   largest body accepted   (default 8 MiB)
// An HTTP status of 400 or more is a failure with the status in `detail`
// ("HTTP status 404"); a 304 only answers a conditional fetch. Files go to a private cache folder, created with mode
// 0700: $XDG_CACHE_HOME/waypost or ~/.cache/waypost; when that cannot be made
// private, a mkdtemp folder in $TMPDIR that is removed when the process ends.
// One file per URL, replaced atomically by each new download. libcurl
// ("libcurl.so.4") is loaded on the first download; when it cannot be, every
// download fails with "cannot load libcurl.so.4: " and the loader's reason.
#ifndef WAYPOST_TOOLS_CURL_DOWNLOAD_H_
#define WAYPOST_TOOLS_CURL_DOWNLOAD_H_

#include <string>

#include "waypost/core/detector.h"

namespace waypost::tool {

// Fetches `url` into a file of the private cache folder; on failure describes
// the failure in `detail`.
bool CurlDownload(const char* url, std::string& localPath, std::string& detail);

// The same fetch, conditional on the validators in `request` (sent as
// If-None-Match and If-Modified-Since when not empty): a 304 answer is a
// success with `reply.not_modified` and no file. The answer's ETag,
// Last-Modified, Cache-Control, Expires and Date come back in `reply`, those
// of the last answer when redirects were followed.
bool CurlConditionalDownload(const DownloadRequest& request, DownloadReply& reply);

// Loads libcurl from `soname` the way the first download does: "" when it
// can be used, else the failure a download would report.
std::string CurlLibraryFailure(const char* soname);

}  // namespace waypost::tool

#endif  // WAYPOST_TOOLS_CURL_DOWNLOAD_H_
