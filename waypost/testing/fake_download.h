// A download callback for tests: serves local files for URLs, records every
// call, and can run test code inside the call (to re-enter a detector).
//
//   testing::Downloads() = {};
//   testing::Downloads().files["http://intranet/proxy.pac"] = "/path/to/proxy.pac";
//   CWaypost detector(testing::FakeDownload, nullptr);
#ifndef WAYPOST_TESTING_FAKE_DOWNLOAD_H_
#define WAYPOST_TESTING_FAKE_DOWNLOAD_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "waypost/util/text.h"

namespace waypost::testing {

struct FakeDownloadState {
  std::map<std::string, std::string> files;          // URL -> local file it fetches to
  std::string failure_detail = "404 Not Found";      // detail of a URL not in `files`
  std::vector<std::string> calls;                    // URLs, in call order, both forms
  std::function<void(const char* url)> during_call;  // runs inside each call
};

inline FakeDownloadState& Downloads() {
  static FakeDownloadState state;
  return state;
}

inline bool FakeDownload(const char* url, std::string& localPath, std::string& detail) {
  FakeDownloadState& state = Downloads();
  state.calls.emplace_back(url);
  if (state.during_call) state.during_call(url);
  const auto it = state.files.find(url);
  if (it == state.files.end()) {
    detail = state.failure_detail;
    return false;
  }
  localPath = it->second;
  return true;
}

inline bool FakeDownloadText(const char* url, Text& localPath, Text& detail) {
  std::string path;
  std::string why;
  const bool ok = FakeDownload(url, path, why);
  localPath = path.c_str();
  detail = why.c_str();
  return ok;
}

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_FAKE_DOWNLOAD_H_
