// The --urls reader: URLs, skipped lines and "!failed" reports, in order, and
// the entries a report may name.
#include "url_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace waypost::tool {
namespace {

TEST(UrlLinesTest, ReadsUrlsAndReportsInOrder) {
  char name[] = "/tmp/url-lines-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string text =
      "http://a/\n\n  # a comment\n!failed PROXY p1:3128\r\n  http://b/  \n!failed   SOCKS5 [2001:db8::1]:1080\nhttp://c/";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  UrlLines lines;
  std::string problem;
  ASSERT_TRUE(lines.Open(name, &problem)) << problem;
  std::vector<std::string> seen;
  std::string url;
  for (;;) {
    const UrlLines::Read read = lines.Next(&url, &problem);
    if (read == UrlLines::Read::kEnd) break;
    ASSERT_NE(read, UrlLines::Read::kError) << problem;
    seen.push_back((read == UrlLines::Read::kReport ? "report " : "url ") + url);
  }
  std::remove(name);
  EXPECT_EQ(seen, (std::vector<std::string>{"url http://a/", "report PROXY p1:3128", "url http://b/",
                                            "report SOCKS5 [2001:db8::1]:1080", "url http://c/"}));
}

TEST(UrlLinesTest, ParseReportedProxy) {
  struct Row {
    const char* text;
    bool ok;
    ProxyEntry expected;
  } rows[] = {
      {"PROXY p1.corp:3128", true, {ProxyKind::kHttp, "p1.corp", 3128}},
      {"proxy p1.corp:3128", true, {ProxyKind::kHttp, "p1.corp", 3128}},
      {"HTTPS secure.corp:443", true, {ProxyKind::kHttps, "secure.corp", 443}},
      {"SOCKS s:1080", true, {ProxyKind::kSocks4, "s", 1080}},
      {"SOCKS5 [2001:db8::1]:1080", true, {ProxyKind::kSocks5, "2001:db8::1", 1080}},
      {"DIRECT", false, {}},
      {"PROXY p1.corp", false, {}},    // no port
      {"PROXY p1.corp:0", false, {}},  // not a TCP port
      {"PROXY p1.corp:65536", false, {}},
      {"PROXY p1.corp:31x", false, {}},
      {"PROXY 2001:db8::1:3128", false, {}},  // IPv6 without brackets reads two ways
      {"PROXY []:3128", false, {}},
      {"FTP p1.corp:21", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<ProxyEntry> got = ParseReportedProxy(row.text);
    ASSERT_EQ(got.has_value(), row.ok);
    if (got) {
      EXPECT_EQ(*got, row.expected);
    }
  }
}

}  // namespace
}  // namespace waypost::tool
