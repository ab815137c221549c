// The one way tests build a detector: an in-memory registry (or another
// registry source, or none), a fixed environment naming this tree's script
// prelude, and an attached debug model whose output the test compares.
//
//   DetectorHarness h;
//   h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", "p:8080");
//   Answer a = h.Detect("http://x/");
//   EXPECT_EQ(h.Lines(), (std::vector<std::string>{...}));
//
//   DetectorOptions quiet;
//   quiet.attach_dialog = false;          // diagnostics off, as a host starts
//   quiet.registry = DetectorOptions::kNoRegistry;   // read registry files named by h.env
//   DetectorHarness q(quiet);
#ifndef WAYPOST_TESTING_DETECTOR_HARNESS_H_
#define WAYPOST_TESTING_DETECTOR_HARNESS_H_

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

struct DetectorOptions {
  enum Registry {
    kMemoryRegistry,  // the harness's MemoryRegistry, `registry`
    kNoRegistry,      // none given: the detector reads the files its environment names
  };
  DownloadFn download = nullptr;
  DownloadTextFn download_text = nullptr;
  Registry registry = kMemoryRegistry;
  std::shared_ptr<RegistrySource> registry_source;  // when set, given instead of either
  std::shared_ptr<MapEnvironment> environment;      // when set, `env` is this one, taken as it is
  bool attach_dialog = true;                        // diagnostics into `dialog`
  bool script_prelude = true;                       // a fresh `env` has QUORIN_INSTALL name this tree
};

class DetectorHarness {
 public:
  explicit DetectorHarness(DownloadFn download = nullptr, std::shared_ptr<RegistrySource> source = nullptr)
      : DetectorHarness(Options(download, std::move(source))) {}
  explicit DetectorHarness(const DetectorOptions& options)
      : registry(std::make_shared<MemoryRegistry>()),
        env(options.environment ? options.environment : std::make_shared<MapEnvironment>()) {
    if (!options.environment && options.script_prelude) env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
    std::shared_ptr<RegistrySource> used = options.registry_source;
    if (!used && options.registry == DetectorOptions::kMemoryRegistry) used = registry;
    detector = std::make_unique<CWaypost>(options.download, options.download_text, used, env);
    if (options.attach_dialog) detector->AttachDebugDialog(&dialog);
  }

  // The default browser of the registry becomes `browser` ('N' or 'M'); IE
  // needs nothing, it is the default.
  void MakeDefaultBrowser(char browser) {
    registry->SetString(RegistryRoot::kClassesRoot, ".html", nullptr, "htmlfile");
    registry->SetString(RegistryRoot::kClassesRoot, "htmlfile\\shell\\open\\command", nullptr,
                        browser == 'N'
                            ? "\"C:\\Program Files\\Netscape\\Communicator\\Program\\netscape.exe\" -h \"%1\""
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

 private:
  static DetectorOptions Options(DownloadFn download, std::shared_ptr<RegistrySource> source) {
    DetectorOptions options;
    options.download = download;
    options.registry_source = std::move(source);
    return options;
  }
};

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_DETECTOR_HARNESS_H_
