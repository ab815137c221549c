#include "waypost/platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "waypost/platform/environment.h"
#include "waypost/testing/temp_dir.h"

namespace waypost {
namespace {

TEST(SystemPathTest, MapsMachineWidePathsUnderTheRoot) {
  struct Row {
    const char* root;  // null: WAYPOST_SYSROOT unset
    const char* path;
    const char* expected;
  };
  const Row rows[] = {
      {nullptr, "/etc/firefox/policies/policies.json", "/etc/firefox/policies/policies.json"},
      {"", "/etc/x", "/etc/x"},
      {"/", "/etc/x", "/etc/x"},
      {"/r", "/etc/x", "/r/etc/x"},
      {"/r/", "/etc/x", "/r/etc/x"},
      {"/r//", "/opt/y", "/r/opt/y"},
      // Relative paths are not machine-wide: left as they are.
      {"/r", "etc/x", "etc/x"},
      {"/r", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.root ? row.root : "(unset)") + " " + row.path);
    MapEnvironment env;
    if (row.root != nullptr) env.Set("WAYPOST_SYSROOT", row.root);
    EXPECT_EQ(SystemPath(env, row.path), row.expected);
  }
}

class LocalFileSystemTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) { return m_dir.Write(name, content); }

  waypost::testing::TempDir m_dir;
  const std::string& m_root = m_dir.path();
  LocalFileSystem m_files;
};

TEST_F(LocalFileSystemTest, ReadsWholeFilesUpToTheLimit) {
  const std::string path = Write("a.ini", std::string("k=v\0rest", 8));
  std::string problem;
  EXPECT_EQ(m_files.ReadFile(path, 8, &problem), std::string("k=v\0rest", 8));
  EXPECT_EQ(m_files.ReadFile(path, 7, &problem), std::nullopt);
  EXPECT_EQ(problem, "larger than 7 bytes");
  EXPECT_EQ(m_files.ReadFile(Write("empty", ""), 0, nullptr), std::string());
}

TEST_F(LocalFileSystemTest, RefusesFoldersAndMissingFiles) {
  std::string problem;
  EXPECT_EQ(m_files.ReadFile(m_root, 100, &problem), std::nullopt);
  EXPECT_EQ(problem, "not a regular file");
  EXPECT_EQ(m_files.ReadFile(m_root + "/missing", 100, &problem), std::nullopt);
  EXPECT_EQ(problem, "No such file or directory");
  EXPECT_FALSE(m_files.IsFile(m_root));
  EXPECT_TRUE(m_files.IsFolder(m_root));
}

TEST_F(LocalFileSystemTest, ListsNamesSorted) {
  Write("b", "");
  Write("a", "");
  ASSERT_EQ(mkdir((m_root + "/c").c_str(), 0700), 0);
  EXPECT_EQ(m_files.ListFolder(m_root), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(m_files.ListFolder(m_root + "/missing").empty());
}

}  // namespace
}  // namespace waypost
