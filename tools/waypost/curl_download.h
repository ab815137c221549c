// The host's download callback, on libcurl.
#ifndef WAYPOST_TOOLS_CURL_DOWNLOAD_H_
#define WAYPOST_TOOLS_CURL_DOWNLOAD_H_

#include <string>

namespace waypost::tool {

// Fetches `url` into a file of a private cache folder; on failure describes
// the failure in `detail`.
bool CurlDownload(const char* url, std::string& localPath, std::string& detail);

}  // namespace waypost::tool

#endif  // WAYPOST_TOOLS_CURL_DOWNLOAD_H_
