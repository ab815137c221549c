#include "waypost/pac/script_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "waypost/testing/temp_dir.h"

namespace waypost::pac {
namespace {

std::optional<std::string> Read(const std::string& path, int* error) {
  const std::optional<ScriptFileStamp> stamp = StampScriptFile(path, error);
  if (!stamp) return std::nullopt;
  return ReadScriptFile(path, *stamp, error);
}

TEST(ScriptFileTest, ReadsOnlyRegularFilesOfSaneSize) {
  waypost::testing::TempDir dir;
  const std::string script = dir.Write("proxy.pac", "function FindProxyForURL(u, h) { return \"DIRECT\"; }\n");
  const std::string fifo = dir.path() + "/" + "pipe.pac";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir.path() + "/" + "big.pac";
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kMaxScriptBytes));
    out.put('x');  // one byte over the limit, sparse
  }
  struct Row {
    const char* label;
    std::string path;
    int error;
  };
  const Row rows[] = {
      {"regular", script, 0},
      {"folder", dir.path(), EISDIR},
      {"fifo is never opened", fifo, ENOTSUP},
      {"device", "/dev/zero", ENOTSUP},
      {"too large", big, EFBIG},
      {"missing", dir.path() + "/" + "missing.pac", ENOENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    int error = -1;
    const std::optional<std::string> text = Read(row.path, &error);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(text.has_value(), row.error == 0);
  }
  int error = 0;
  EXPECT_EQ(Read(script, &error), "function FindProxyForURL(u, h) { return \"DIRECT\"; }\n");
}

TEST(ScriptFileTest, StampsTellVersionsApart) {
  waypost::testing::TempDir dir;
  const std::string path = dir.Write("proxy.pac", "one");
  int error = 0;
  const std::optional<ScriptFileStamp> first = StampScriptFile(path, &error);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->SameVersion(*StampScriptFile(path, &error)));
  // Replaced by another file of another size: a new version.
  const std::string other = dir.Write("other.pac", "three");
  ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
  EXPECT_FALSE(first->SameVersion(*StampScriptFile(path, &error)));
}

TEST(ScriptFileTest, ReadsBytesAsLatin1) {
  EXPECT_EQ(WidenLatin1("caf\xe9"), u"caf\u00e9");
  EXPECT_EQ(WidenLatin1(std::string("a\0\xff", 3)), std::u16string(u"a\0\u00ff", 3));
  EXPECT_EQ(WidenLatin1(""), u"");
}

}  // namespace
}  // namespace waypost::pac
