// A private folder for one test, removed with everything in it at the end.
#ifndef WAYPOST_TESTING_SCRATCH_DIR_H_
#define WAYPOST_TESTING_SCRATCH_DIR_H_

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace waypost::fakes {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "waypost_test_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    EXPECT_FALSE(m_path.empty()) << "mkdtemp failed";
  }
  ~ScratchDir() {
    if (!m_path.empty()) nftw(m_path.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return m_path; }

  // Writes `contents` to the file `name` in the folder; returns its path.
  std::string Write(const std::string& name, const std::string& contents) const {
    const std::string file = m_path + "/" + name;
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }

  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(m_path.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

  std::string m_path;
};

// The contents of a file, or "<missing>".
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines a debug dialog shows, without their "\r\n".
inline std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

}  // namespace waypost::fakes

#endif  // WAYPOST_TESTING_SCRATCH_DIR_H_
