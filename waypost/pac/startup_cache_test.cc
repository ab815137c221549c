#include "waypost/pac/startup_cache.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "waypost/pac/java_context.h"
#include "waypost/pac/pac_test_util.h"
#include "waypost/testing/scoped_env.h"
#include "waypost/testing/temp_dir.h"

namespace waypost::pac {
namespace {

class StartupCacheTest : public ::testing::Test {
 protected:
  // A death test's child runs the fixture again: it finds the parent's
  // folder in the environment it inherits.
  void SetUp() override {
    if (const char* inherited = std::getenv("WAYPOST_CACHE_TEST_ROOT")) {
      m_root = inherited;
    } else {
      m_owned = std::make_unique<waypost::testing::TempDir>();
      m_root = m_owned->path();
      ASSERT_FALSE(m_root.empty());
      m_saved = std::make_unique<waypost::testing::ScopedEnv>(
          std::initializer_list<const char*>{"WAYPOST_CACHE_TEST_ROOT", "WAYPOST_ENGINE_CACHE_DIR"});
      setenv("WAYPOST_CACHE_TEST_ROOT", m_root.c_str(), 1);
    }
    m_dir = m_root + "/cache";
  }
  void TearDown() override {
    m_saved.reset();
    m_owned.reset();
  }

  std::string FileIn(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    std::string found;
    if (d == nullptr) return found;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') found = dir + "/" + e->d_name;
    }
    closedir(d);
    return found;
  }

  std::unique_ptr<waypost::testing::TempDir> m_owned;  // in the process that made it
  std::unique_ptr<waypost::testing::ScopedEnv> m_saved;
  std::string m_root;
  std::string m_dir;
  const std::vector<uint8_t> m_payload{1, 2, 3, 250, 0, 7};
};

TEST_F(StartupCacheTest, WrittenCacheReadsBack) {
  ASSERT_TRUE(WriteStartupCache(m_dir, "a.bin", m_payload.data(), m_payload.size()));
  struct stat st {};
  ASSERT_EQ(stat(m_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((m_dir + "/a.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadStartupCache(m_dir, "a.bin"), m_payload);
  EXPECT_EQ(ReadStartupCache(m_dir, "b.bin"), std::nullopt);
}

TEST_F(StartupCacheTest, DamagedOrExposedFilesAreNotUsed) {
  const std::string path = m_dir + "/a.bin";
  auto fresh = [&] {
    std::remove(path.c_str());
    ASSERT_TRUE(WriteStartupCache(m_dir, "a.bin", m_payload.data(), m_payload.size()));
  };
  auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto rewrite = [&](const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };

  fresh();
  std::string text = bytes();
  text[text.size() - 2] ^= 0x40;  // one payload bit
  rewrite(text);
  EXPECT_EQ(ReadStartupCache(m_dir, "a.bin"), std::nullopt) << "damaged";

  fresh();
  rewrite(bytes().substr(0, bytes().size() - 1));
  EXPECT_EQ(ReadStartupCache(m_dir, "a.bin"), std::nullopt) << "cut short";

  fresh();
  text = bytes();
  text[0] = 'X';
  rewrite(text);
  EXPECT_EQ(ReadStartupCache(m_dir, "a.bin"), std::nullopt) << "not our format";

  fresh();
  chmod(path.c_str(), 0620);
  EXPECT_EQ(ReadStartupCache(m_dir, "a.bin"), std::nullopt) << "writable by the group";

  fresh();
  chmod(m_dir.c_str(), 0777);
  EXPECT_EQ(ReadStartupCache(m_dir, "a.bin"), std::nullopt) << "folder writable by others";
  EXPECT_FALSE(WriteStartupCache(m_dir, "c.bin", m_payload.data(), m_payload.size()));
  chmod(m_dir.c_str(), 0700);

  fresh();
  ASSERT_EQ(symlink(path.c_str(), (m_dir + "/link.bin").c_str()), 0);
  EXPECT_EQ(ReadStartupCache(m_dir, "link.bin"), std::nullopt) << "a symbolic link";
  const std::string linked_dir = m_root + "/linked";
  ASSERT_EQ(symlink(m_dir.c_str(), linked_dir.c_str()), 0);
  EXPECT_EQ(ReadStartupCache(linked_dir, "a.bin"), std::nullopt) << "a linked folder";
  EXPECT_FALSE(WriteStartupCache(linked_dir, "d.bin", m_payload.data(), m_payload.size()));
}

TEST_F(StartupCacheTest, FolderFromTheEnvironment) {
  const waypost::testing::ScopedEnv saved({"WAYPOST_ENGINE_CACHE_DIR", "XDG_CACHE_HOME", "HOME"});
  setenv("WAYPOST_ENGINE_CACHE_DIR", "/x/y", 1);
  EXPECT_EQ(StartupCacheDir(), "/x/y");
  setenv("WAYPOST_ENGINE_CACHE_DIR", "", 1);
  EXPECT_EQ(StartupCacheDir(), std::nullopt);
  unsetenv("WAYPOST_ENGINE_CACHE_DIR");
  setenv("XDG_CACHE_HOME", "/xdg", 1);
  EXPECT_EQ(StartupCacheDir(), "/xdg/waypost-engine");
  setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(StartupCacheDir(), "/home/u/.cache/waypost-engine");
}

// In a child process each (the engine reads the cache once per process):
// the first start writes the cache, the next reads it, and a damaged cache
// is ignored and written again.
TEST_F(StartupCacheTest, EngineWritesAndUsesTheCache) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("WAYPOST_ENGINE_CACHE_DIR", m_dir.c_str(), 1);
  auto start_in_child = [&] {
    EXPECT_EXIT(
        {
          WaypostJavaContext js(testing::PreludePath().c_str(), testing::FixturePath("direct.js").c_str(),
                                std::make_shared<testing::RecordingHost>(), 655360, 16384);
          std::string answer;
          std::exit(js.status == WPJC_NoError && js.CallFindProxyForURL("http://a/", "a", answer) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  };
  start_in_child();
  const std::string file = FileIn(m_dir);
  ASSERT_FALSE(file.empty());
  struct stat first {};
  ASSERT_EQ(stat(file.c_str(), &first), 0);
  EXPECT_GT(first.st_size, 1000);

  start_in_child();  // reads it; nothing is written
  struct stat second {};
  ASSERT_EQ(stat(file.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);

  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(first.st_size / 2);
    f.put('\x5a');
  }
  start_in_child();  // ignores it and writes a good one
  struct stat third {};
  ASSERT_EQ(stat(file.c_str(), &third), 0);
  EXPECT_NE(third.st_ino, first.st_ino);
  const std::string name = file.substr(m_dir.size() + 1);
  EXPECT_NE(ReadStartupCache(m_dir, name), std::nullopt);
  unsetenv("WAYPOST_ENGINE_CACHE_DIR");
}

}  // namespace
}  // namespace waypost::pac
