// A kept script's watch: every way a file is changed on this machine is
// reported at the next request, nothing else is, and a quiet watch still
// hands over to the stamps after a while.
#include "waypost/pac/file_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "waypost/testing/temp_dir.h"

namespace waypost::pac {
namespace {

using waypost::testing::TempDir;

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

TEST(FileWatchTest, EveryChangeIsReportedAtTheNextCheck) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
  };
  const Case cases[] = {
      {"a same-size rewrite in place", [](const TempDir& d) { d.Write("proxy.pac", "return 'PROXY two:2';"); }},
      {"an append",
       [](const TempDir& d) {
         FILE* f = std::fopen(d.Path("proxy.pac").c_str(), "ab");
         std::fputs("\n", f);
         std::fclose(f);
       }},
      {"a new file renamed over it",
       [](const TempDir& d) {
         d.Write("proxy.pac.new", "return 'PROXY two:2';");
         std::rename(d.Path("proxy.pac.new").c_str(), d.Path("proxy.pac").c_str());
       }},
      {"deleted", [](const TempDir& d) { std::remove(d.Path("proxy.pac").c_str()); }},
      {"its times put back",
       [](const TempDir& d) {
         const struct timespec old[2] = {{1, 0}, {1, 0}};
         utimensat(AT_FDCWD, d.Path("proxy.pac").c_str(), old, 0);
       }},
      {"its mode changed", [](const TempDir& d) { chmod(d.Path("proxy.pac").c_str(), 0600); }},
      {"the link retargeted",
       [](const TempDir& d) {
         d.Write("other.pac", "return 'PROXY two:2';");
         std::remove(d.Path("link.pac").c_str());
         symlink(d.Path("other.pac").c_str(), d.Path("link.pac").c_str());
       }},
      {"the link's file rewritten", [](const TempDir& d) { d.Write("target.pac", "return 'PROXY two:2';"); }},
      {"the prelude rewritten", [](const TempDir& d) { d.Write("etc/proxy-prelude.js", "var b = 2;"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("proxy.pac", "return 'PROXY one:1';");
    dir.Write("target.pac", "return 'PROXY one:1';");
    ASSERT_EQ(symlink(dir.Path("target.pac").c_str(), dir.Path("link.pac").c_str()), 0);
    dir.Write("etc/proxy-prelude.js", "var a = 1;");
    FileWatch watch({dir.Path("proxy.pac"), dir.Path("link.pac"), dir.Path("etc/proxy-prelude.js")});
    ASSERT_TRUE(watch.active());
    EXPECT_TRUE(watch.Quiet());
    c.change(dir);
    EXPECT_FALSE(watch.Quiet());
    // Reported once: the caller checked the stamps after the false.
    watch.Checked();
    EXPECT_TRUE(watch.Quiet());
  }
}

TEST(FileWatchTest, ReadingTheFilesOrTheirFolderIsNoChange) {
  TempDir dir;
  const std::string path = dir.Write("proxy.pac", "return 'PROXY one:1';");
  FileWatch watch({path});
  ASSERT_TRUE(watch.active());
  EXPECT_EQ(ReadAll(path), "return 'PROXY one:1';");
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(watch.Quiet());
}

TEST(FileWatchTest, AQuietWatchHandsOverToTheStampsAfterTheRecheckTime) {
  TempDir dir;
  const std::string path = dir.Write("proxy.pac", "return 'PROXY one:1';");
  FileWatch never({path}, std::chrono::milliseconds(0));
  ASSERT_TRUE(never.active());
  EXPECT_FALSE(never.Quiet());
  never.Checked();
  EXPECT_FALSE(never.Quiet());
  FileWatch usual({path});
  EXPECT_TRUE(usual.Quiet());
}

TEST(FileWatchTest, WithoutAWatchEveryRequestChecks) {
  TempDir dir;
  // A file that is not there cannot be watched; the stamps decide.
  FileWatch missing({dir.Path("missing.pac")});
  EXPECT_FALSE(missing.active());
  EXPECT_FALSE(missing.Quiet());
  missing.Checked();
  EXPECT_FALSE(missing.Quiet());
}

}  // namespace
}  // namespace waypost::pac
