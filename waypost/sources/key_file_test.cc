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

// KDE's cascade: a lower file's "[$i]" holds against the files read over it.
TEST(KeyFileTest, OverlayKeepsWhatALowerFileLocks) {
  KeyFile system = KeyFile::Parse(
      "[Proxy Settings]\n"
      "ProxyType[$i]=1\n"
      "httpProxy=http://system.example:3128\n"
      "[Locked][$i]\n"
      "a=system\n");
  system.Overlay(
      KeyFile::Parse("[Proxy Settings]\n"
                     "ProxyType=0\n"
                     "httpProxy[$e]=http://$USER.example:3128\n"
                     "NoProxyFor=localhost\n"
                     "[Locked]\n"
                     "a=user\n"
                     "b=user\n"));
  EXPECT_EQ(system.Get("Proxy Settings", "ProxyType"), "1");
  EXPECT_EQ(system.Get("Proxy Settings", "httpProxy"), "http://$USER.example:3128");
  EXPECT_TRUE(system.Expands("Proxy Settings", "httpProxy"));
  EXPECT_FALSE(system.Expands("Proxy Settings", "ProxyType"));
  EXPECT_EQ(system.Get("Proxy Settings", "NoProxyFor"), "localhost");
  EXPECT_EQ(system.Get("Locked", "a"), "system");
  EXPECT_FALSE(system.Get("Locked", "b"));

  KeyFile locked = KeyFile::Parse("[$i]\n[Proxy Settings]\nProxyType=1\n");
  locked.Overlay(KeyFile::Parse("[Proxy Settings]\nProxyType=0\n[Other]\nx=1\n"));
  EXPECT_EQ(locked.Get("Proxy Settings", "ProxyType"), "1");
  EXPECT_FALSE(locked.HasGroup("Other"));
}

// A file saved by an editor elsewhere: a byte order mark before the first
// group and CRLF line ends; the group and its keys read as without them.
TEST(KeyFileTest, ReadsAFileWithAByteOrderMarkAndCrlf) {
  const struct {
    const char* label;
    const char* text;
  } rows[] = {
      {"mark and CRLF", "\xEF\xBB\xBF[Proxy Settings]\r\nProxyType=1\r\nhttpProxy=http://p.example:3128\r\n"},
      {"mark, LF", "\xEF\xBB\xBF[Proxy Settings]\nProxyType=1\nhttpProxy=http://p.example:3128"},
      {"CRLF only", "[Proxy Settings]\r\nProxyType=1\r\nhttpProxy=http://p.example:3128\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const KeyFile file = KeyFile::Parse(row.text);
    EXPECT_TRUE(file.HasGroup("Proxy Settings"));
    EXPECT_EQ(file.Get("Proxy Settings", "ProxyType"), "1");
    EXPECT_EQ(file.Get("Proxy Settings", "httpProxy"), "http://p.example:3128");
  }
}

}  // namespace
}  // namespace waypost
