#include "waypost/pac/startup_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

  // The names in `dir`, sorted, "." and ".." left out.
  static std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  // The path of the one file in `dir` whose name starts with `prefix`.
  static std::string FileIn(const std::string& dir, const std::string& prefix) {
    std::string found;
    for (const std::string& name : NamesIn(dir)) {
      if (name.compare(0, prefix.size(), prefix) == 0) found = dir + "/" + name;
    }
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
  auto rewrite = [&](const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; };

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

  // Each write bit on its own: a check of one must not stand for the other.
  for (const mode_t mode : {0620, 0602}) {
    fresh();
    chmod(path.c_str(), mode);
    EXPECT_EQ(ReadStartupCache(m_dir, "a.bin"), std::nullopt) << "file of mode 0" << std::oct << mode;
  }
  for (const mode_t mode : {0720, 0702}) {
    fresh();
    chmod(m_dir.c_str(), mode);
    EXPECT_EQ(ReadStartupCache(m_dir, "a.bin"), std::nullopt) << "folder of mode 0" << std::oct << mode;
    chmod(m_dir.c_str(), 0700);
  }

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

TEST_F(StartupCacheTest, KeptScriptOnlyForItsOwnKey) {
  const std::vector<uint8_t> encoded{9, 8, 7, 0, 6};
  const KeptScriptKey kept{"build-1", "/opt/w/etc/p.js", "function f() {}\n"};
  ASSERT_TRUE(WriteKeptScript(m_dir, "k.bin", kept, encoded.data(), encoded.size()));
  EXPECT_EQ(ReadKeptScript(m_dir, "k.bin", kept), encoded);

  const struct {
    const char* label;
    KeptScriptKey key;
  } others[] = {
      {"another build", {"build-2", kept.path, kept.text}},
      {"another path", {kept.build, "/opt/x/etc/p.js", kept.text}},
      {"same length, one byte changed", {kept.build, kept.path, "function g() {}\n"}},
      {"text cut short", {kept.build, kept.path, "function f() {}"}},
      {"text grown", {kept.build, kept.path, "function f() {}\n\n"}},
      {"the same bytes split otherwise between the fields", {"build-1/opt", "/w/etc/p.js", kept.text}},
      {"empty text", {kept.build, kept.path, ""}},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.label);
    EXPECT_EQ(ReadKeptScript(m_dir, "k.bin", other.key), std::nullopt);
  }

  // One entry a file: keeping another replaces it.
  const KeptScriptKey next{kept.build, kept.path, "function h() {}\n"};
  ASSERT_TRUE(WriteKeptScript(m_dir, "k.bin", next, encoded.data(), 2));
  EXPECT_EQ(ReadKeptScript(m_dir, "k.bin", next), std::vector<uint8_t>(encoded.begin(), encoded.begin() + 2));
  EXPECT_EQ(ReadKeptScript(m_dir, "k.bin", kept), std::nullopt);
  EXPECT_EQ(NamesIn(m_dir), std::vector<std::string>{"k.bin"});
  // A plain cache file is no kept script, and nothing encoded is kept.
  ASSERT_TRUE(WriteStartupCache(m_dir, "plain.bin", m_payload.data(), m_payload.size()));
  EXPECT_EQ(ReadKeptScript(m_dir, "plain.bin", kept), std::nullopt);
  EXPECT_FALSE(WriteKeptScript(m_dir, "empty.bin", kept, encoded.data(), 0));
}

// Damage the checksum must see, whatever the payload's length: every one-bit
// change (in whole words and in the last bytes), words swapped, and the top
// bits of two words of one lane, which a plain multiply chain cancels.
TEST(CacheChecksumTest, SeesDamage) {
  for (size_t size : {1, 7, 8, 31, 32, 33, 100}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 37 + 1);
    const uint64_t sum = CacheChecksum(data.data(), size);
    for (size_t bit = 0; bit < size * 8; ++bit) {
      data[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      EXPECT_NE(CacheChecksum(data.data(), size), sum) << "bit " << bit;
      data[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
  }
  std::vector<uint8_t> data(128, 0);
  const uint64_t zeros = CacheChecksum(data.data(), data.size());
  EXPECT_NE(CacheChecksum(data.data(), 127), zeros) << "one byte fewer";
  data[7] = data[39] = 0x80;  // top bit of words 0 and 4, both in the first lane
  EXPECT_NE(CacheChecksum(data.data(), data.size()), zeros) << "top bits of one lane";
  data.assign(128, 0);
  data[0] = 1;
  const uint64_t first = CacheChecksum(data.data(), data.size());
  std::swap(data[0], data[8]);
  EXPECT_NE(CacheChecksum(data.data(), data.size()), first) << "words swapped between lanes";
  std::swap(data[8], data[32]);
  EXPECT_NE(CacheChecksum(data.data(), data.size()), first) << "a word moved within its lane";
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
  const std::string file = FileIn(m_dir, "selfhosted-");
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

// The prelude compiled by one process is decoded by the next, in child
// processes (forked: this process never starts the engine, and the cache is
// read once per process). A test prelude marks its version in the answer;
// the script only asks it.
TEST_F(StartupCacheTest, PreludeKeptCompiledForTheNextProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");
  setenv("WAYPOST_ENGINE_CACHE_DIR", m_dir.c_str(), 1);
  std::ifstream in(testing::PreludePath(), std::ios::binary);
  const std::string prelude_text(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(prelude_text.empty());
  const std::string prelude = m_root + "/prelude.js";
  const std::string script = m_root + "/asks-prelude.pac";
  std::ofstream(script) << "function FindProxyForURL(url, host) { return preludeMark(); }\n";
  auto write_prelude = [&](const std::string& path, char version) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << prelude_text << "function preludeMark() { return \"PROXY mark-" << version << ":1\"; }\n";
  };
  auto answers_in_child = [&](const std::string& prelude_path, char version) {
    EXPECT_EXIT(
        {
          WaypostJavaContext js(prelude_path.c_str(), script.c_str(), std::make_shared<testing::RecordingHost>(),
                                655360, 16384);
          std::string answer;
          const bool ok = js.status == WPJC_NoError && js.CallFindProxyForURL("http://a/", "a", answer);
          std::fprintf(stderr, "answer=[%s]\n", answer.c_str());
          std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), std::string("answer=\\[PROXY mark-") + version + ":1\\]");
  };
  auto kept_file = [&] { return FileIn(m_dir, "prelude-"); };
  auto inode = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  // Only the self-hosted code and the prelude: never the proxy script.
  auto expect_two_files = [&] {
    const std::vector<std::string> names = NamesIn(m_dir);
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0].rfind("prelude-", 0), 0u);
    EXPECT_EQ(names[1].rfind("selfhosted-", 0), 0u);
  };

  write_prelude(prelude, 'a');
  answers_in_child(prelude, 'a');  // compiles it and keeps it
  const std::string file = kept_file();
  ASSERT_FALSE(file.empty());
  const ino_t first = inode(file);
  expect_two_files();

  answers_in_child(prelude, 'a');  // decodes it: nothing written
  EXPECT_EQ(inode(file), first);

  // Changed in place, same size, its times put back: the times cannot tell,
  // the content does.
  struct stat before {};
  ASSERT_EQ(stat(prelude.c_str(), &before), 0);
  write_prelude(prelude, 'b');
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, prelude.c_str(), times, 0), 0);
  answers_in_child(prelude, 'b');
  const ino_t second = inode(file);
  EXPECT_NE(second, first);
  answers_in_child(prelude, 'b');
  EXPECT_EQ(inode(file), second);

  // The same text under another path is another entry, in the same file.
  const std::string moved = m_root + "/moved.js";
  write_prelude(moved, 'b');
  answers_in_child(moved, 'b');
  EXPECT_NE(inode(file), second);
  expect_two_files();

  // A damaged or truncated entry is never handed to the engine: the child
  // compiles, answers the same, and keeps a good entry again.
  const struct {
    const char* label;
    void (*spoil)(const std::string& path, off_t size);
  } spoiled[] = {
      {"one byte changed",
       [](const std::string& path, off_t size) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekg(size / 2);
         const char c = static_cast<char>(f.get());
         f.seekp(size / 2);
         f.put(static_cast<char>(c ^ 0x20));
       }},
      {"cut in half", [](const std::string& path, off_t size) { ASSERT_EQ(truncate(path.c_str(), size / 2), 0); }},
      {"emptied", [](const std::string& path, off_t) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
  };
  for (const auto& spoil : spoiled) {
    SCOPED_TRACE(spoil.label);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    spoil.spoil(file, st.st_size);
    const ino_t spoilt = inode(file);
    answers_in_child(moved, 'b');
    EXPECT_NE(inode(file), spoilt);
    struct stat again {};
    ASSERT_EQ(stat(file.c_str(), &again), 0);
    EXPECT_EQ(again.st_size, st.st_size);
  }
  expect_two_files();
  unsetenv("WAYPOST_ENGINE_CACHE_DIR");
}

}  // namespace
}  // namespace waypost::pac
