// What the fuzz targets of the setting readers share: silent diagnostics that
// still format every line, files held in memory, a script evaluator that runs
// nothing, and the cutting of one input into parts.
#ifndef WAYPOST_FUZZ_FUZZ_SUPPORT_H_
#define WAYPOST_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/core/proxy_source.h"
#include "waypost/platform/file_system.h"

namespace waypost::fuzz {

class Silent : public Diagnostics {
 public:
  bool Enabled() const override { return true; }  // the formats are under test too
  void Line(const char*, int) override {}
};

// Files by absolute path; a folder is every prefix of a file's path.
class MemoryFiles : public FileSystem {
 public:
  void Add(const std::string& path, std::string text) { m_files[path] = std::move(text); }

  std::optional<std::string> ReadFile(const std::string& path, size_t maxBytes, std::string* problem) const override {
    const auto found = m_files.find(path);
    if (found == m_files.end() || found->second.size() > maxBytes) {
      if (problem != nullptr) *problem = found == m_files.end() ? "no such file" : "too large";
      return std::nullopt;
    }
    return found->second;
  }
  std::vector<std::string> ListFolder(const std::string& path) const override {
    std::vector<std::string> names;
    const std::string prefix = path + "/";
    for (const auto& [file, text] : m_files) {
      if (file.compare(0, prefix.size(), prefix) == 0 && file.find('/', prefix.size()) == std::string::npos)
        names.push_back(file.substr(prefix.size()));
    }
    return names;
  }
  bool IsFile(const std::string& path) const override { return m_files.count(path) != 0; }
  bool IsFolder(const std::string& path) const override {
    const std::string prefix = path + "/";
    for (const auto& [file, text] : m_files) {
      if (file.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

 private:
  std::map<std::string, std::string> m_files;
};

class NoScripts : public ScriptEvaluator {
 public:
  std::string ScriptLocation(const std::string& configured) override { return configured; }
  ProxyAnswer Decide(const ProxyRequest&, const std::string&, const ScriptOptions&) override { return {}; }
  void ForgetKeptScript() override {}
  bool Download(const std::string&, std::string&, std::string&) override { return false; }
};

// `input` cut at each NUL byte into at most `count` parts (the last keeps
// the rest); missing parts are empty.
inline std::vector<std::string_view> Parts(std::string_view input, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

}  // namespace waypost::fuzz

#endif  // WAYPOST_FUZZ_FUZZ_SUPPORT_H_
