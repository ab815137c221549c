#include "waypost/core/proxy_entry.h"

#include <gtest/gtest.h>

namespace waypost {
namespace {

TEST(ProxyEntryTest, FormatsInPacWords) {
  const struct {
    ProxyEntry entry;
    const char* expected;
  } rows[] = {
      {{ProxyKind::kDirect, "", 0}, "DIRECT"},
      {{ProxyKind::kHttp, "proxy.corp.example", 8080}, "PROXY proxy.corp.example:8080"},
      {{ProxyKind::kHttps, "secure.example", 443}, "HTTPS secure.example:443"},
      {{ProxyKind::kSocks4, "s4.example", 1080}, "SOCKS4 s4.example:1080"},
      {{ProxyKind::kSocks5, "s5.example", 1080}, "SOCKS5 s5.example:1080"},
      // An IPv6 literal needs its brackets, or the port would read as part of it.
      {{ProxyKind::kHttp, "2001:db8::1", 3128}, "PROXY [2001:db8::1]:3128"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(FormatProxyEntry(row.entry), row.expected);
  }
}

}  // namespace
}  // namespace waypost
