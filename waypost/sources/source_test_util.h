// What a source test hands a source: recorded diagnostics, an empty registry,
// a fixed environment, the real file system over a fake home, and a script
// evaluator that records what it was asked and answers as told.
//
//   SourceHarness h;
//   h.env.Set("http_proxy", "http://p.example:3128");
//   ProxyAnswer a = h.Detect(source, "http://www.example.com/");
#ifndef WAYPOST_SOURCES_SOURCE_TEST_UTIL_H_
#define WAYPOST_SOURCES_SOURCE_TEST_UTIL_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "waypost/core/proxy_source.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/platform/memory_registry.h"

namespace waypost::testing {

class RecordingDiagnostics : public Diagnostics {
 public:
  bool Enabled() const override { return true; }
  void Line(const char* message, int) override { lines.emplace_back(message); }
  std::string Joined() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  std::vector<std::string> lines;
};

class FakeScripts : public ScriptEvaluator {
 public:
  std::string ScriptLocation(const std::string& configured) override {
    if (configured.find("://") == std::string::npos) return "http://" + configured;
    return configured;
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

// A fresh folder for a fake home and root, removed at the end.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "waypost-src-XXXXXX").string();
    root = mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  // Writes `text` at `relative`, making folders; returns the full path.
  std::string Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string Path(const std::string& relative) const { return root + "/" + relative; }

  std::string root;
};

struct SourceHarness {
  RecordingDiagnostics diagnostics;
  MemoryRegistry registry;
  MapEnvironment env;
  LocalFileSystem files;
  FakeScripts scripts;
  SourceServices services{diagnostics, registry, env, files, scripts};

  ProxyAnswer Detect(ProxySource& source, const char* url, bool wholeList = true) {
    ProxyRequest request;
    request.url = url;
    request.host_size = 1023;
    request.whole_list = wholeList;
    return source.Detect(request, services);
  }
};

// "PROXY h:p;DIRECT" with the result in front: "1 PROXY h:p".
inline std::string Describe(const ProxyAnswer& answer) {
  std::string out = std::to_string(answer.result);
  for (size_t i = 0; i < answer.entries.size(); ++i) out += (i == 0 ? " " : ";") + FormatProxyEntry(answer.entries[i]);
  return out;
}

}  // namespace waypost::testing

#endif  // WAYPOST_SOURCES_SOURCE_TEST_UTIL_H_
