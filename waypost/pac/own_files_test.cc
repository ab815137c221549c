// Where the library finds its own files, and which files it will run.
#include "waypost/pac/own_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "waypost/testing/temp_dir.h"

namespace waypost::pac {
namespace {

using waypost::testing::TempDir;

// Found when the program was loaded, as an absolute folder, and the same
// wherever the process goes afterwards.
TEST(OwnFilesTest, TheOwnFolderIsFoundAtLoadAndStays) {
  const std::string folder = OwnLibraryFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  char self[4096] = "";
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(std::string(self).rfind(folder, 0), 0u) << self;
  TempDir elsewhere;
  char before[4096] = "";
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
  EXPECT_EQ(OwnLibraryFolder(), folder);
  ASSERT_EQ(chdir(before), 0);
}

TEST(OwnFilesTest, OnlyFilesNoOneElseMayWriteAreCode) {
  const struct {
    const char* label;
    mode_t file_mode;
    mode_t folder_mode;
    bool nobody_owns;     // only where this runs as root
    const char* problem;  // "" when the file may be run
  } rows[] = {
      {"the user's 0755 file in a 0755 folder", 0755, 0755, false, ""},
      {"written by others", 0757, 0755, false, "it is writable by others"},
      {"in a folder others may write", 0755, 0777, false, "writable by others"},
      {"another user's", 0755, 0755, true, "it belongs to another user"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.nobody_owns && geteuid() != 0) continue;
    TempDir tree;
    const std::string file = tree.Write("lib/waypost/libwaypost-engine.so", "not really a module");
    ASSERT_EQ(chmod(file.c_str(), row.file_mode), 0);
    ASSERT_EQ(chmod(tree.Path("lib/waypost").c_str(), row.folder_mode), 0);
    if (row.nobody_owns) {
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    const std::string problem = CodeFileProblem(file);
    if (row.problem[0] == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
    }
    ASSERT_EQ(chmod(tree.Path("lib/waypost").c_str(), 0755), 0);
  }
  TempDir tree;
  EXPECT_EQ(CodeFileProblem(tree.Path("missing.so")), "No such file or directory");
  EXPECT_EQ(CodeFileProblem(tree.path()), "it is not a regular file");
}

}  // namespace
}  // namespace waypost::pac
