// A host download callback that fetches from the loopback web server of
// waypost/testing/: what a host application is to a detector, inside one
// process.
//
//   SetDownloadFolder(downloads);                   // where fetched files go
//   CWaypost detector(LoopbackDownload, nullptr);
//
// It resets each connection after the answer, so a million fetches leave no
// sockets waiting to close.
#ifndef WAYPOST_TESTS_SOAK_LOOPBACK_HTTP_H_
#define WAYPOST_TESTS_SOAK_LOOPBACK_HTTP_H_

#include <string>

namespace waypost::soak {

// The folder the download callback writes into; one file per URL path, each
// fetch overwrites it, as a browser cache keeps one entry per URL.
void SetDownloadFolder(const std::string& folder);

// A host download callback for http://127.0.0.1:<port>/<name> URLs: false
// with a detail for anything else, a refused connection or a status other
// than 200.
bool LoopbackDownload(const char* url, std::string& localPath, std::string& detail);

}  // namespace waypost::soak

#endif  // WAYPOST_TESTS_SOAK_LOOPBACK_HTTP_H_
