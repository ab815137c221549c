// What a source test hands a configuration source: recorded diagnostics, an
// in-memory registry, a fixed environment, the real file system (over a fake
// home and root when asked), and a script evaluator that records what it was
// asked and answers as told.
//
//   SourceHarness h;                               // HOME and WAYPOST_SYSROOT unset
//   h.env.Set("http_proxy", "http://p.example:3128");
//   ProxyAnswer a = h.Detect(source, "http://www.example.com/");
//   EXPECT_TRUE(h.diagnostics.Has("http_proxy")) << h.diagnostics.All();
//
//   SourceHarness b(SourceHarness::kFakeHomeAndRoot);
//   b.tree.Write("home/.mozilla/firefox/profiles.ini", "...");   // HOME is tree/home
//   b.tree.Write("root/etc/opt/chrome/policies/managed/p.json", "...");  // the sysroot is tree/root
#ifndef WAYPOST_TESTING_SOURCE_HARNESS_H_
#define WAYPOST_TESTING_SOURCE_HARNESS_H_

#include <string>
#include <vector>

#include "waypost/core/proxy_source.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/platform/memory_registry.h"
#include "waypost/testing/temp_dir.h"

namespace waypost::testing {

// Keeps every line; Enabled, so that sources format them.
class RecordingDiagnostics : public Diagnostics {
 public:
  bool Enabled() const override { return true; }
  void Line(const char* message, int) override { lines.emplace_back(message); }
  // Whether some line contains `text`.
  bool Has(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Every line, each followed by "\n" (for failure messages).
  std::string All() const {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }
  std::vector<std::string> lines;
};

// A script evaluator that records the script URLs it was asked to run and
// answers `answer`; a location without a scheme gets "http://".
class FakeScripts : public ScriptEvaluator {
 public:
  std::string ScriptLocation(const std::string& configured) override {
    return configured.find("://") == std::string::npos ? "http://" + configured : configured;
  }
  ProxyAnswer Decide(const ProxyRequest&, const std::string& scriptUrl, const ScriptOptions&) override {
    decided.push_back(scriptUrl);
    return answer;
  }
  void ForgetKeptScript() override {}
  bool Download(const std::string&, std::string&, std::string&) override { return false; }

  ProxyAnswer answer = ProxyAnswer::Proxy(ProxyKind::kHttp, "from-script.example", 8080);
  std::vector<std::string> decided;
};

struct SourceHarness {
  enum Roots {
    kNoHomeOrRoot,     // HOME and WAYPOST_SYSROOT unset
    kFakeHomeAndRoot,  // HOME = tree/home, WAYPOST_SYSROOT = tree/root (folders not made)
  };

  explicit SourceHarness(Roots roots = kNoHomeOrRoot) {
    if (roots == kFakeHomeAndRoot) {
      env.Set("HOME", tree.Path("home"));
      env.Set("WAYPOST_SYSROOT", tree.Path("root"));
    }
  }
  SourceHarness(const SourceHarness&) = delete;
  SourceHarness& operator=(const SourceHarness&) = delete;

  ProxyAnswer Detect(ProxySource& source, const char* url, int hostSize = 1023, bool wholeList = true) {
    ProxyRequest request;
    request.url = url;
    request.host_size = hostSize;
    request.whole_list = wholeList;
    return source.Detect(request, services);
  }

  TempDir tree;
  RecordingDiagnostics diagnostics;
  MemoryRegistry registry;
  MapEnvironment env;
  LocalFileSystem files;
  FakeScripts scripts;
  SourceServices services{diagnostics, registry, env, files, scripts};
};

// The result, then the entries: "1 PROXY h:p;DIRECT".
inline std::string Describe(const ProxyAnswer& answer) {
  std::string out = std::to_string(answer.result);
  for (size_t i = 0; i < answer.entries.size(); ++i) out += (i == 0 ? " " : ";") + FormatProxyEntry(answer.entries[i]);
  return out;
}

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_SOURCE_HARNESS_H_
