#include "waypost/util/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(StringsTest, LeadingIntReadsAsAtoiWithoutOverflow) {
  struct {
    const char* text;
    int value;
  } cases[] = {
      {"8080", 8080},         {"  42x", 42},        {"+7", 7},        {"-5", -5},
      {"abc", 0},             {"", 0},              {nullptr, 0},     {"443;ftp=p3:21", 443},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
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
}

}  // namespace
