#include "waypost/util/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...) {
  char small[256];
  std::string big;
  va_list args;
  va_start(args, format);
  const char* line = waypost::FormatLine(small, big, format, args);
  va_end(args);
  return line != nullptr ? line : "(failed)";
}

// A diagnostic line stays one line whatever its arguments hold, short (in
// the fixed buffer) or long.
TEST(StringsTest, FormatLineWritesOutTheArgumentsLineEnds) {
  const std::string forged = "GetProxy done: proxy='forged.example'";
  const std::string longValue(300, 'v');
  EXPECT_EQ(Formatted("value %s", "plain"), "value plain");
  EXPECT_EQ(Formatted("value %s", ("x\n" + forged).c_str()), "value x\\x0A" + forged);
  EXPECT_EQ(Formatted("value %s", ("x\r\n" + forged).c_str()), "value x\\x0D\\x0A" + forged);
  EXPECT_EQ(Formatted("value %s", (longValue + "\n" + forged).c_str()), "value " + longValue + "\\x0A" + forged);
  EXPECT_EQ(Formatted("%d", 42), "42");
}

TEST(StringsTest, LeadingIntReadsAsAtoiWithoutOverflow) {
  struct {
    const char* text;
    int value;
  } cases[] = {
      {"8080", 8080},
      {"  42x", 42},
      {"+7", 7},
      {"-5", -5},
      {"abc", 0},
      {"", 0},
      {nullptr, 0},
      {"443;ftp=p3:21", 443},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
    EXPECT_EQ(waypost::LeadingInt(c.text), c.value);
  }
}

TEST(StringsTest, CopyCutNeverWritesPastTheBuffer) {
  char buf[6];
  std::memset(buf, '#', sizeof buf);
  waypost::CopyCut(buf, 4, "abcdefgh", 8);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], '#');
  waypost::CopyCut(buf, -1, "abc", 3);
  EXPECT_STREQ(buf, "");
}

TEST(StringsTest, StartsWithNoCase) {
  EXPECT_TRUE(waypost::StartsWithNoCase("HTTPS://x", "https://"));
  EXPECT_FALSE(waypost::StartsWithNoCase("htt", "http"));
  // Bytes above ASCII are never folded, whatever the locale says.
  EXPECT_FALSE(waypost::StartsWithNoCase("\xC9", "\xE9"));
}

TEST(StringsTest, CaseAndEnds) {
  EXPECT_TRUE(waypost::EqualsNoCase("WPAD.Corp", "wpad.corp"));
  EXPECT_FALSE(waypost::EqualsNoCase("wpad.corp", "wpad.corp."));
  EXPECT_EQ(waypost::AsciiLower("Caf\xC3\x89.EXAMPLE"), "caf\xC3\x89.example");
  EXPECT_TRUE(waypost::EndsWith("a.corp.example", ".corp.example"));
  EXPECT_TRUE(waypost::EndsWith("x", ""));
  EXPECT_FALSE(waypost::EndsWith("example", "corp.example"));
}

TEST(StringsTest, TrimChars) {
  struct Row {
    const char* text;
    const char* chars;
    const char* expected;
  } rows[] = {
      {"  a b \r", " \r", "a b"}, {" \t ", " \t", ""}, {"", " ", ""}, {"\ra\n", " \t", "\ra\n"}, {"x", " ", "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(waypost::TrimChars(row.text, row.chars), row.expected);
  }
  EXPECT_EQ(waypost::TrimSpace("\v\f\t a \r\n"), "a");
}

}  // namespace
