#include "waypost/core/host_port.h"

#include <gtest/gtest.h>

namespace waypost {
namespace {

TEST(HostPortTest, ReadsSettingValues) {
  const struct {
    std::string_view input;
    bool understood;
    HostPort expected;
  } rows[] = {
      // Plain forms.
      {"proxy.corp.example:8080", true, {"", "proxy.corp.example", 8080}},
      {"10.0.0.1:3128", true, {"", "10.0.0.1", 3128}},
      {"  proxy.example:80\t", true, {"", "proxy.example", 80}},
      {"proxy.example:1", true, {"", "proxy.example", 1}},
      {"proxy.example:65535", true, {"", "proxy.example", 65535}},
      // No port: the caller decides.
      {"proxy.example", true, {"", "proxy.example", 0}},
      {"proxy.example:", true, {"", "proxy.example", 0}},
      // A scheme in front, kept lower case for the caller.
      {"http://proxy.corp.example:8080", true, {"http", "proxy.corp.example", 8080}},
      {"SOCKS5://socks.example:1080", true, {"socks5", "socks.example", 1080}},
      {"socks5h://socks.example:1080", true, {"socks5h", "socks.example", 1080}},
      {"https://secure.example", true, {"https", "secure.example", 0}},
      // A trailing path, query or fragment is ignored.
      {"http://proxy.example:3128/", true, {"http", "proxy.example", 3128}},
      {"proxy.example:3128/wpad?x#y", true, {"", "proxy.example", 3128}},
      {"proxy.example/", true, {"", "proxy.example", 0}},
      // User information is not part of the host.
      {"http://user:secret@proxy.example:3128", true, {"http", "proxy.example", 3128}},
      {"a@b@proxy.example:3128", true, {"", "proxy.example", 3128}},
      // IPv6 literals.
      {"[2001:db8::1]:8080", true, {"", "2001:db8::1", 8080}},
      {"http://[2001:db8::1]:8080/", true, {"http", "2001:db8::1", 8080}},
      {"[::1]", true, {"", "::1", 0}},
      {"[fe80::1%eth0]:3128", true, {"", "fe80::1%eth0", 3128}},
      {"2001:db8::1", true, {"", "2001:db8::1", 0}},
      // Ports that cannot be TCP ports are never wrapped or clamped.
      {"proxy.example:0", false, {}},
      {"proxy.example:65536", false, {}},
      {"proxy.example:83616", false, {}},
      {"proxy.example:-47396", false, {}},
      {"proxy.example:+80", false, {}},
      {"proxy.example:080000", false, {}},
      {"proxy.example:80x", false, {}},
      {"proxy.example: 80", false, {}},
      {"[2001:db8::1]:70000", false, {}},
      // No host.
      {"", false, {}},
      {"   ", false, {}},
      {":8080", false, {}},
      {"http://", false, {}},
      {"http://:8080", false, {}},
      {"[]:80", false, {}},
      {"user@:80", false, {}},
      // Brackets that do not close, or text after them.
      {"[2001:db8::1", false, {}},
      {"[2001:db8::1]x", false, {}},
      {"[2001:db8::1]8080", false, {}},
      {"[proxy.example]:80", false, {}},
      {"[fe80::1%]:80", false, {}},
      // Text after a NUL is still text: an address is all of it.
      {std::string_view("::9\0x", 5), false, {}},
      {std::string_view("[::1\0junk]:80", 13), false, {}},
      // Several colons without brackets that are no IPv6 address.
      {"2001:db8::1:8080x", false, {}},
      {"a:b:c", false, {}},
      // Blanks and control characters inside the host.
      {"pro xy:80", false, {}},
      {"proxy\r\nX-Injected: y:80", false, {}},
      {"proxy\x7f:80", false, {}},
      // Malformed schemes.
      {"://proxy:80", false, {}},
      {"ht tp://proxy:80", false, {}},
      {"1http://proxy:80", false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.input));
    const std::optional<HostPort> got = ParseHostPort(row.input);
    ASSERT_EQ(got.has_value(), row.understood);
    if (!got) continue;
    EXPECT_EQ(got->scheme, row.expected.scheme);
    EXPECT_EQ(got->host, row.expected.host);
    EXPECT_EQ(got->port, row.expected.port);
  }
}

TEST(HostPortTest, ReadsPortsStrictly) {
  const struct {
    const char* input;
    int expected;  // 0: not understood
  } rows[] = {
      {"1", 1},      {"80", 80}, {"65535", 65535}, {"00080", 80}, {"0", 0},   {"65536", 0}, {"99999", 0},
      {"123456", 0}, {"-1", 0},  {"+1", 0},        {"", 0},       {"8 0", 0}, {"80 ", 0},   {"0x50", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(ParsePort(row.input).value_or(0), row.expected);
  }
}

}  // namespace
}  // namespace waypost

namespace waypost {
namespace {

TEST(HostPortTest, ProxyHostsAsBrowsersCanonicalizeThem) {
  struct Row {
    const char* host;
    std::optional<std::string> wire;
  };
  const Row rows[] = {
      {"proxy.corp.example", "proxy.corp.example"},
      {"Proxy.Corp.Example", "Proxy.Corp.Example"},  // ASCII as it is
      {"a_b.example", "a_b.example"},
      {"2001:db8::1", "2001:db8::1"},
      {"10.1.2.3", "10.1.2.3"},
      {"f\xC3\xBCpy", "xn--fpy-hoa"},  // Chromium ProxyUriToProxyServer
      {"", std::nullopt},
      {"%%", std::nullopt},
      {"p q", std::nullopt},
      {"p\tq", std::nullopt},
      {"a#b", std::nullopt},
      {"a/b", std::nullopt},
      {"a@b", std::nullopt},
      {"a:b", std::nullopt},  // a ':' only in an IPv6 literal
      {"1:2:3", std::nullopt},
      {"a\xE2\x80\x8C"
       "b",
       std::nullopt},             // ZWNJ out of context (UTS 46)
      {"caf\xE9", std::nullopt},  // not UTF-8
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(ProxyHostForWire(row.host), row.wire);
  }
}

}  // namespace
}  // namespace waypost
