// Test helpers for the browser sources: a diagnostics channel that keeps its
// lines, and a fake home or root built from file texts in a fresh temporary
// folder.
#ifndef WAYPOST_SOURCES_BROWSER_TEST_UTIL_H_
#define WAYPOST_SOURCES_BROWSER_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "waypost/core/proxy_source.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/file_system.h"
#include "waypost/platform/memory_registry.h"

namespace waypost::sources::testing {

class RecordingDiagnostics : public Diagnostics {
 public:
  bool Enabled() const override { return true; }
  void Line(const char* message, int) override { lines.push_back(message); }
  // Whether some line contains `text`.
  bool Has(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string All() const {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }
  std::vector<std::string> lines;
};

// A temporary folder filled with files; "@TREE@" in a text becomes the
// folder's own path (for absolute paths inside fixtures). Removed at the end.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "waypost-tree-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_root = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

  void Write(const std::string& relative, std::string text) {
    for (size_t at = text.find("@TREE@"); at != std::string::npos; at = text.find("@TREE@", at)) {
      text.replace(at, 6, m_root);
    }
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void Folder(const std::string& relative) { std::filesystem::create_directories(Path(relative)); }

 private:
  std::string m_root;
};

// A script evaluator that records the scripts it was asked to run and
// answers as told.
class RecordingScripts : public ScriptEvaluator {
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

// Everything a source needs, over a fake home and root in a TempTree.
struct SourceHarness {
  SourceHarness() {
    env.Set("HOME", tree.Path("home"));
    env.Set("WAYPOST_SYSROOT", tree.Path("root"));
  }
  ProxyAnswer Detect(ProxySource& source, const char* url, int hostSize = 1023) {
    SourceServices services{diagnostics, registry, env, files, scripts};
    return source.Detect(ProxyRequest{url, hostSize, true}, services);
  }
  TempTree tree;
  RecordingDiagnostics diagnostics;
  MemoryRegistry registry;
  MapEnvironment env;
  LocalFileSystem files;
  RecordingScripts scripts;
};

}  // namespace waypost::sources::testing

#endif  // WAYPOST_SOURCES_BROWSER_TEST_UTIL_H_
