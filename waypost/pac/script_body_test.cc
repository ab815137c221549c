/*
 * Runs ClassifyScriptBody over a table of texts paired with expected verdicts, then checks the
 * wording DescribeScriptBody gives for the two rejections. The rows cover each verdict and the
 * order of the tests: markup is looked for before the function name.
 */
#include "waypost/pac/script_body.h"

#include <gtest/gtest.h>

namespace waypost::pac {
namespace {

TEST(ScriptBodyTest, ClassifyScriptBody) {
  // The row opening with "<!-- a page -->" passes the markup test, because its first four
  // characters are "<!--", and is turned down only for lacking the function name.
  struct Row {
    const char* text;
    ScriptBody expected;
  } rows[] = {
      {"function FindProxyForURL(url, host) { return \"DIRECT\"; }", ScriptBody::kScript},
      {"\xEF\xBB\xBF\n  function FindProxyForURL(u, h) { return 'DIRECT'; }", ScriptBody::kScript},
      {"<!-- kept from an old page -->\nfunction FindProxyForURL(u, h) { return 'DIRECT'; }", ScriptBody::kScript},
      {"<!DOCTYPE html><html><body>Sign in to the guest network</body></html>", ScriptBody::kHtmlPage},
      {"\r\n  <HTML><HEAD><TITLE>Portal</TITLE>", ScriptBody::kHtmlPage},
      // A page that names the function in its text is still a page.
      {"<html><body>FindProxyForURL is not available</body></html>", ScriptBody::kHtmlPage},
      {"<!-- a page --><html><body>Welcome</body></html>", ScriptBody::kNoFindProxyForURL},
      {"var proxy = 'PROXY p:3128';", ScriptBody::kNoFindProxyForURL},
      {"", ScriptBody::kNoFindProxyForURL},
      {"{\"error\": \"login required\"}", ScriptBody::kNoFindProxyForURL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ClassifyScriptBody(row.text), row.expected);
  }
  EXPECT_STREQ(DescribeScriptBody(ScriptBody::kHtmlPage), "an HTML page");
  EXPECT_STREQ(DescribeScriptBody(ScriptBody::kNoFindProxyForURL), "it does not define FindProxyForURL");
}

}  // namespace
}  // namespace waypost::pac
