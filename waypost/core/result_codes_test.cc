#include <gtest/gtest.h>

#include "waypost/core/detector.h"

namespace {

TEST(GetProxyErrorCodeTest, ClassifiesAndDescribes) {
  struct Case {
    int code;
    GetProxyError error;
    const char* message;
  } cases[] = {
      {-1, GPE_ConfigurationError, "Configuration Error (-1)"},
      {-2, GPE_DownloadError, "Failed to download configuration file (-2)"},
      {-3, GPE_DownloadError, "Failed to download configuration file - invalid hostname (-3)"},
      {-4, GPE_ConfigurationError, "Configuration Error (-4)"},
      {-5, GPE_ConfigurationError, "Configuration Error (-5)"},
      {-6, GPE_ParseError, "Failed to parse configuration file (-6)"},
      {-7, GPE_ParseError, "Failed to parse configuration file (-7)"},
      {-8, GPE_ParseError, "Failed to parse configuration file (-8)"},
      {-9, GPE_DetectionError, "Error detecting proxy (-9)"},
      {-99, GPE_DetectionError, "Error detecting proxy (-99)"},
      {1, GPE_DetectionError, "Error detecting proxy (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Text message("previous");
    EXPECT_EQ(CWaypost::GetProxyErrorCode(c.code, &message), c.error);
    EXPECT_STREQ(message.Chars(), c.message);
    EXPECT_EQ(CWaypost::GetProxyErrorCode(c.code, nullptr), c.error);
  }
}

TEST(GetProxyErrorCodeTest, SuccessEmptiesOnlyThisMessage) {
  Text other("held text");
  Text message(other);
  EXPECT_EQ(CWaypost::GetProxyErrorCode(0, &message), GPE_NoError);
  EXPECT_STREQ(message.Chars(), "");
  EXPECT_STREQ(other.Chars(), "held text");
}

}  // namespace
