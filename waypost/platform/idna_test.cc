// Expected forms: Chromium's proxy_string_util_unittest.cc ("f\u00fcpy" ->
// "xn--fpy-hoa"), the dnsResolve("Bücher.ch"), and UTS 46's own
// rules (ZWNJ is CONTEXTJ; U+200B is ignored; "ß" is a deviation character
// kept by nontransitional processing).
#include "waypost/platform/idna.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace waypost {
namespace {

TEST(IdnaTest, NonAsciiNamesBecomeTheirIdnaForm) {
  struct Row {
    const char* source;
    std::string host;
    std::optional<std::string> ascii;
  };
  const Row rows[] = {
      {"issue: dnsResolve(\"Bücher.ch\")",
       "B\xC3\xBC"
       "cher.ch",
       "xn--bcher-kva.ch"},
      {"CR ProxyUriToProxyServer", "f\xC3\xBCpy", "xn--fpy-hoa"},
      {"UTS 46 maps case",
       "B\xC3\x9C"
       "CHER.de",
       "xn--bcher-kva.de"},
      {"UTS 46 nontransitional", "fa\xC3\x9F.de", "xn--fa-hia.de"},
      {"UTS 46: Cyrillic", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84",
       "xn--e1afmkfd.xn--p1ai"},
      {"UTS 46 ignores U+200B", "foo\xE2\x80\x8B.com", "foo.com"},
      {"ASCII is left as it is", "www.Example.com", "www.Example.com"},
      {"ASCII is left as it is", "%%", "%%"},
      {"UTS 46: ZWNJ out of context",
       "a\xE2\x80\x8C"
       "b.example",
       std::nullopt},
      {"UTS 46: ZWJ out of context",
       "a\xE2\x80\x8D"
       "b.example",
       std::nullopt},
      {"not UTF-8", "caf\xE9.example", std::nullopt},
      {"nothing left", "\xE2\x80\x8B", std::nullopt},
      // Mapped onto ASCII that no host name holds: a proxy list's ';', a blank, a port's ':'.
      {"UTS 46 maps U+037E to ';'", "R-0Y\xCD\xBE", std::nullopt},
      {"UTS 46 maps U+3000 to a blank",
       "a\xE3\x80\x80"
       "b.example",
       std::nullopt},
      {"UTS 46 maps U+FF1A to ':'",
       "a\xEF\xBC\x9A"
       "80",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(HostToAscii(row.host), row.ascii);
  }
}

}  // namespace
}  // namespace waypost
