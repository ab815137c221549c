// Loading libcurl on the first download: a library that is missing or is not
// libcurl gives a download failure that says so, never a crash.
#include "curl_download.h"

#include <gtest/gtest.h>

#include <string>

namespace waypost::tool {
namespace {

TEST(CurlLibraryTest, LoadsTheSystemLibraryAndNamesEveryFailure) {
  struct Case {
    const char* soname;
    const char* failure_has;  // "" when the library must load
  };
  const Case cases[] = {
      {"libcurl.so.4", ""},
      {"libwaypost-no-such-curl.so.4", "cannot load libwaypost-no-such-curl.so.4: "},
      // Present, but not libcurl.
      {"libz.so.1", "no curl_global_init in libcurl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    const std::string failure = CurlLibraryFailure(c.soname);
    if (c.failure_has[0] == '\0') {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.failure_has), std::string::npos) << failure;
    }
  }
  // The loader's own reason follows the name.
  EXPECT_NE(CurlLibraryFailure("libwaypost-no-such-curl.so.4").find("cannot open shared object file"),
            std::string::npos);
}

}  // namespace
}  // namespace waypost::tool
