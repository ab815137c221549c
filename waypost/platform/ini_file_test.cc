#include "waypost/platform/ini_file.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "waypost/testing/temp_dir.h"

namespace waypost {
namespace {

std::string Fixture(const char* name) { return std::string(WAYPOST_SOURCE_DIR "/waypost/platform/testdata/") + name; }

TEST(IniFileTest, ReadsValuesByTheRulesOfTheFormat) {
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* expected;
  } const kCases[] = {
      // Names compare without case and without surrounding blanks.
      {"shapes.ini", "Plain", "Key", "value"},
      {"shapes.ini", "PLAIN", "key", "value"},
      {"shapes.ini", " plain ", "KEY ", "value"},
      {"shapes.ini", "plain", "spaced key", "spaced value"},
      // One pair of matching quotes goes; what they enclose stays.
      {"shapes.ini", "plain", "Quoted", "  kept blanks  "},
      {"shapes.ini", "plain", "Single", "single"},
      {"shapes.ini", "plain", "Unbalanced", "\"open"},
      // An empty value is a value, not the default.
      {"shapes.ini", "plain", "Empty", ""},
      // Only the first '=' separates.
      {"shapes.ini", "plain", "Equals", "a=b=c"},
      // Lines without '=' are no keys; the first line of a key counts.
      {"shapes.ini", "plain", "NoEquals", "<default>"},
      // A later section of the same name is not read.
      {"shapes.ini", "plain", "Late", "<default>"},
      {"shapes.ini", "Other", "Key", "other"},
      {"shapes.ini", "Missing", "Key", "<default>"},
      // Comments are not keys.
      {"shapes.ini", "plain", "; Each key below shows one rule of the reader.", "<default>"},
      // Byte order mark, CR LF and a last line without an end.
      {"bom_crlf.ini", "bom", "key", "after bom"},
      {"bom_crlf.ini", "bom", "last", "no final line end"},
      {"no_such_file.ini", "bom", "key", "<default>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " [" + c.section + "] " + c.key);
    EXPECT_EQ(ReadIniString(Fixture(c.file).c_str(), c.section, c.key, "<default>", 2047), c.expected);
  }
}

TEST(IniFileTest, CutsValuesAndDefaultsAtTheLimit) {
  const testing::TempDir dir;
  const std::string name = dir.Write("long.ini", "[URL]\nAutoConfigJSURL=" + std::string(5000, 'v') + "\n");
  const char* path = name.c_str();

  EXPECT_EQ(ReadIniString(path, "URL", "AutoConfigJSURL", "", 2047), std::string(2047, 'v'));
  EXPECT_EQ(ReadIniString(path, "URL", "Other", "abcdef", 3), "abc");
  EXPECT_EQ(ReadIniString(nullptr, "URL", "Other", "abcdef", 3), "abc");
}

}  // namespace
}  // namespace waypost
