// A detector wired for reader tests: an in-memory registry, a fixed
// environment and an attached debug model whose output the test compares.
//
//   ReaderHarness h;
//   h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", "p:8080");
//   Answer a = h.Detect("http://x/");
//   EXPECT_EQ(h.Lines(), (std::vector<std::string>{...}));
#ifndef WAYPOST_TESTING_READER_HARNESS_H_
#define WAYPOST_TESTING_READER_HARNESS_H_

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"
#include "waypost/platform/registry_source.h"
#include "waypost/testing/lines.h"

namespace waypost::testing {

inline constexpr const char kIEKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// What GetProxy (or a reader) answered.
struct Answer {
  // A constructor rather than aggregate initialisation: GCC 12 at -O3 warns
  // (falsely) that tables of aggregate rows holding strings read them unset.
  Answer(int r = 0, std::string h = {}, int p = 0) : result(r), host(std::move(h)), port(p) {}
  int result = 0;
  std::string host;
  int port = 0;
  bool operator==(const Answer& o) const { return result == o.result && host == o.host && port == o.port; }
};

inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "{result " << a.result << ", host '" << a.host << "', port " << a.port << "}";
}

// The folder of this source tree's fixtures for `subsystem` ("core", "browsers").
inline std::string TestData(const std::string& subsystem) {
  return std::string(WAYPOST_SOURCE_DIR) + "/waypost/" + subsystem + "/testdata";
}

// A script or .ins file of the shared test web folder.
inline std::string Www(const std::string& name) { return TestData("core") + "/www/" + name; }

class ReaderHarness {
 public:
  explicit ReaderHarness(DownloadFn download = nullptr,
                         std::shared_ptr<RegistrySource> source = nullptr)
      : registry(std::make_shared<MemoryRegistry>()), env(std::make_shared<MapEnvironment>()) {
    // The script prelude of this source tree.
    env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
    std::shared_ptr<RegistrySource> used = source ? std::move(source) : registry;
    detector = std::make_unique<CWaypost>(download, nullptr, used, env);
    detector->AttachDebugDialog(&dialog);
  }

  // The default browser of the registry becomes `browser` ('N' or 'M'); IE
  // needs nothing, it is the default.
  void MakeDefaultBrowser(char browser) {
    registry->SetString(RegistryRoot::kClassesRoot, ".html", nullptr, "htmlfile");
    registry->SetString(RegistryRoot::kClassesRoot, "htmlfile\\shell\\open\\command", nullptr,
                        browser == 'N'   ? "\"C:\\Program Files\\Netscape\\Communicator\\Program\\netscape.exe\" -h \"%1\""
                        : browser == 'M' ? "\"C:\\Program Files\\mozilla.org\\Mozilla\\mozilla.exe\" -url \"%1\""
                                         : "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome");
  }

  // GetProxy for `url`.
  Answer Detect(const char* url, int hostSize = 1023) {
    char host[1024] = "unset";
    int port = -1;
    Answer a;
    a.result = detector->GetProxy(url, host, hostSize, &port);
    a.host = host;
    a.port = port;
    return a;
  }

  // The diagnostic lines so far, without their "\r\n"; clears them.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines = SplitLines(dialog.m_output);
    dialog.m_output.clear();
    return lines;
  }

  std::shared_ptr<MemoryRegistry> registry;
  std::shared_ptr<MapEnvironment> env;
  ProxyDebugModel dialog;
  std::unique_ptr<CWaypost> detector;
};

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_READER_HARNESS_H_
