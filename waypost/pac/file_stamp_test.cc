// Telling a changed script file from an unchanged one, also when a rewrite
// keeps the size and lands within one tick of the file system's clock.
#include "waypost/pac/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "gtest/gtest.h"
#include "waypost/testing/temp_dir.h"

namespace waypost::pac {
namespace {

using waypost::testing::TempDir;

ScriptFileStamp StatOf(const std::string& path) {
  int error = 0;
  std::optional<ScriptFileStamp> st = StampScriptFile(path, &error);
  EXPECT_TRUE(st.has_value()) << path;
  return st.value_or(ScriptFileStamp{});
}

// A stamp as it would read had the file last changed `seconds` ago.
ScriptFileStamp ChangedAgo(ScriptFileStamp st, int seconds) {
  st.mtime_ns = FileStamp::NowNs() - static_cast<long long>(seconds) * 1'000'000'000;
  st.ctime_ns = st.mtime_ns;
  return st;
}

TEST(FileStampTest, TimesDecideOnceTheyCanBeTrusted) {
  TempDir dir;
  const std::string path = dir.Write("proxy.pac", "return 'PROXY one:1';");
  const ScriptFileStamp old = ChangedAgo(StatOf(path), 10);
  FileStamp stamp = FileStamp::Take(old, "return 'PROXY one:1';");
  EXPECT_TRUE(stamp.Unchanged(path, old));
  // Other times, size or inode: changed.
  ScriptFileStamp later = old;
  later.mtime_ns += 1;
  EXPECT_FALSE(stamp.Unchanged(path, later));
  // The change time alone moved: what `cp -p` or tar leave after a rewrite.
  ScriptFileStamp changed = old;
  changed.ctime_ns += 1;
  EXPECT_FALSE(stamp.Unchanged(path, changed));
  ScriptFileStamp longer = old;
  longer.size += 1;
  EXPECT_FALSE(stamp.Unchanged(path, longer));
  ScriptFileStamp other = old;
  other.ino += 1;
  EXPECT_FALSE(stamp.Unchanged(path, other));
  EXPECT_TRUE(FileStamp().empty());
  EXPECT_FALSE(FileStamp().Unchanged(path));
}

TEST(FileStampTest, SameSizeRewriteWithinOneTickIsSeenInTheContent) {
  TempDir dir;
  const std::string path = dir.Write("proxy.pac", "return 'PROXY one:1';");
  // Stamped right after the change: the times cannot tell.
  const ScriptFileStamp first = StatOf(path);
  FileStamp stamp = FileStamp::Take(first, "return 'PROXY one:1';");
  EXPECT_TRUE(stamp.Unchanged(path, first));
  // Rewritten with the same size; the stat reads as before (same tick).
  dir.Write("proxy.pac", "return 'PROXY two:2';");
  EXPECT_FALSE(stamp.Unchanged(path, first));
  dir.Write("proxy.pac", "return 'PROXY one:1';");
  EXPECT_TRUE(stamp.Unchanged(path, first));
}

// `cp -p` and tar put an old modification time back on a file they have just
// written; only the change time is new. The times cannot be trusted then
// either, so a same-size rewrite within the change time's tick is still seen.
TEST(FileStampTest, OldModificationTimeWithNewChangeTimeStillComparesContent) {
  TempDir dir;
  const std::string path = dir.Write("proxy.pac", "return 'PROXY one:1';");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const ScriptFileStamp first = StatOf(path);
  ASSERT_GE(first.ctime_ns - first.mtime_ns, 9'000'000'000LL);
  FileStamp stamp = FileStamp::Take(first, "return 'PROXY one:1';");
  EXPECT_TRUE(stamp.Unchanged(path, first));
  dir.Write("proxy.pac", "return 'PROXY two:2';");
  EXPECT_FALSE(stamp.Unchanged(path, first)) << "a same-size rewrite in the same tick";
  dir.Write("proxy.pac", "return 'PROXY one:1';");
  EXPECT_TRUE(stamp.Unchanged(path, first));
}

TEST(FileStampTest, ReadStampsTheFileAsItIs) {
  TempDir dir;
  const std::string path = dir.Write("proxy.pac", "function FindProxyForURL() { return 'DIRECT'; }");
  FileStamp stamp = FileStamp::Read(path);
  ASSERT_FALSE(stamp.empty());
  EXPECT_TRUE(stamp.Unchanged(path));
  dir.Write("proxy.pac", "function FindProxyForURL() { return 'DIRECT;;'; }");
  EXPECT_FALSE(stamp.Unchanged(path));
  EXPECT_TRUE(FileStamp::Read(dir.path() + "/missing.pac").empty());
  EXPECT_TRUE(FileStamp::Read(dir.path()).empty());  // a folder
}

}  // namespace
}  // namespace waypost::pac
