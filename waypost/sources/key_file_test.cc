#include "waypost/sources/key_file.h"

#include <gtest/gtest.h>

namespace waypost {
namespace {

TEST(KeyFileTest, ReadsGroupsKeysAndKdeMarkers) {
  const KeyFile file = KeyFile::Parse(
      "# written by System Settings\r\n"
      "stray line before any group\n"
      "[Proxy Settings]\n"
      "ProxyType=1\n"
      "httpProxy[$e]=http://proxy.corp.example:3128\n"
      "  Proxy Config Script = /etc/proxy.pac  \n"
      "no equals sign here\n"
      "=no key\n"
      "[Other]\n"
      "ProxyType=9\n"
      "[Proxy Settings]\n"
      "ProxyType=2\n"
      "[broken\n"
      "ProxyType=7");
  EXPECT_EQ(file.Get("Proxy Settings", "ProxyType"), "2");  // the later value wins
  EXPECT_EQ(file.Get("Proxy Settings", "httpProxy"), "http://proxy.corp.example:3128");
  EXPECT_EQ(file.Get("Proxy Settings", "Proxy Config Script"), "/etc/proxy.pac");
  EXPECT_EQ(file.Get("Other", "ProxyType"), "9");
  EXPECT_FALSE(file.Get("proxy settings", "ProxyType"));  // names keep their case
  EXPECT_FALSE(file.Get("Proxy Settings", "proxytype"));
  EXPECT_FALSE(file.HasGroup("broken"));
  EXPECT_FALSE(file.Get("Proxy Settings", ""));
}

}  // namespace
}  // namespace waypost
