// A private folder for one test, made below the test temporary folder
// ($TEST_TMPDIR, $TMPDIR, else /tmp) under a fresh name and removed with
// everything in it at the end.
//
//   TempDir tree;
//   tree.Write("home/.config/kioslaverc", "[Proxy Settings]\nProxyType=1\n");   // folders made
//   tree.Write("root/etc/x.json", "{\"dir\": \"@TREE@/home\"}");  // "@TREE@" becomes path()
//   env.Set("HOME", tree.Path("home"));
#ifndef WAYPOST_TESTING_TEMP_DIR_H_
#define WAYPOST_TESTING_TEMP_DIR_H_

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "gtest/gtest.h"

namespace waypost::testing {

class TempDir {
 public:
  TempDir() : TempDir(::testing::TempDir()) {}
  // Below `base` (ending in '/'): for a folder other users must reach.
  explicit TempDir(const std::string& base) {
    std::string pattern = base + "waypost_test_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    EXPECT_FALSE(m_path.empty()) << "mkdtemp failed in " << base;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string Path(const std::string& relative) const { return m_path + "/" + relative; }

  // Writes `text` at `relative`, making its folders; "@TREE@" in the text
  // becomes path() (for absolute paths inside fixtures). Returns the path.
  std::string Write(const std::string& relative, std::string text) const {
    for (size_t at = text.find("@TREE@"); at != std::string::npos; at = text.find("@TREE@", at)) {
      text.replace(at, 6, m_path);
    }
    const std::filesystem::path file = Path(relative);
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary);
    out << text;
    EXPECT_TRUE(out.flush()) << "cannot write " << file;
    return file.string();
  }

  // Makes the folder `relative` (and its parents); returns its path.
  std::string Folder(const std::string& relative) const {
    std::error_code ignored;
    std::filesystem::create_directories(Path(relative), ignored);
    return Path(relative);
  }

  // Names of the entries directly in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_path, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string m_path;
};

// The contents of a file, or "<missing>".
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_TEMP_DIR_H_
