// The prelude's PAC functions against the behaviour browsers document.
//
// Sources of the expected values:
//   [NS]   Netscape, "Navigator Proxy Auto-Config File Format" (March 1996),
//          the original definition; its examples are reproduced in the Sun
//          Java System Web Proxy Server 4 Administration Guide, chapter
//          "Using the Client Autoconfiguration File".
//   [MDN]  MDN Web Docs, "Proxy Auto-Configuration (PAC) file".
//   [FX]   Firefox's behaviour where the documents are silent: Mozilla bug
//          1251332 (ranges wrap past the end of the week, year and day,
//          fixed in Firefox 49).
//   [BR]   What Firefox and Chromium both do where the documents are silent
//          or ambiguous (for instance the end hour of timeRange(h1, h2) is
//          included).
//   [PU]   Firefox's and Chromium's PAC utility script (Firefox
//          netwerk/base/ascii_pac_utils.js, Chromium
//          services/proxy_resolver/pac_js_library.h), read for what each
//          helper does with the argument: for shExpMatch the conversion
//          "." -> "\\.", "*" -> ".*", "?" -> "." into a regular expression
//          anchored at both ends.
//   [MS]   Microsoft, "IPv6 extensions to the Navigator Auto-Config File
//          Format" (dnsResolveEx, isInNetEx, sortIpAddressList, ...), with
//          Chromium's answers for failures (proxy_resolver_v8.cc, "Notes on
//          the javascript environment": "" and false).
//   [WP]   Our documented choice where browsers disagree (see the table at
//          the top of etc/proxy-prelude.js).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "waypost/pac/fake_host_resolver.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/pac_test_util.h"

namespace waypost::pac {
namespace {

using testing::FixturePath;
using testing::PreludePath;
using testing::RecordingHost;

struct Case {
  const char* expression;
  const char* expected;
  const char* source;
};

// A case checked with the clock fixed: "[local date and time], [UTC date and
// time]" as fixClock takes them.
struct ClockCase {
  const char* clock;
  Case check;
};

class PreludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_resolver->Add("home.netscape.com", "198.95.249.79");
    m_resolver->Add("www.netscape.com", "198.95.249.79");
    m_resolver->Add("www.mozilla.org", "63.245.213.24");
    m_resolver->Add("intranet.example.com", "10.1.2.3");
    m_resolver->Add("testhost", "192.0.2.10");
    m_js = std::make_unique<WaypostJavaContext>(PreludePath().c_str(), FixturePath("expression.js").c_str(), m_host,
                                                655360, 1u << 30);
    ASSERT_EQ(m_js->status, WPJC_NoError) << m_host->All();
  }

  std::string Eval(const std::string& expression) {
    std::string answer = "<failed>";
    m_js->CallFindProxyForURL(expression, "example.com", answer);
    return answer;
  }

  void Check(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(cases[i].source);
      EXPECT_EQ(Eval(cases[i].expression), cases[i].expected) << cases[i].expression;
    }
  }

  void CheckAtClock(const ClockCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const ClockCase& c = cases[i];
      ASSERT_EQ(Eval(std::string("fixClock(") + c.clock + ")"), "fixed");
      SCOPED_TRACE(c.check.source);
      EXPECT_EQ(Eval(c.check.expression), c.check.expected) << c.check.expression << " at " << c.clock;
    }
  }

  std::shared_ptr<RecordingHost> m_host = std::make_shared<RecordingHost>();
  std::shared_ptr<FakeHostResolver> m_resolver = m_host->resolver;
  std::unique_ptr<WaypostJavaContext> m_js;
};

TEST_F(PreludeTest, HostNameFunctions) {
  const Case cases[] = {
      {"isPlainHostName('www')", "true", "NS"},
      {"isPlainHostName('www.netscape.com')", "false", "NS"},
      {"isPlainHostName('2001:db8::1')", "false", "PU (Chromium): an IPv6 literal is no plain name"},
      {"dnsDomainIs('www.netscape.com', '.netscape.com')", "true", "NS"},
      {"dnsDomainIs('www', '.netscape.com')", "false", "NS"},
      {"dnsDomainIs('www.mcom.com', '.netscape.com')", "false", "NS"},
      {"dnsDomainIs('www.NETSCAPE.com', '.netscape.com')", "false", "BR: case counts"},
      {"localHostOrDomainIs('www.netscape.com', 'www.netscape.com')", "true", "NS: exact match"},
      {"localHostOrDomainIs('www', 'www.netscape.com')", "true", "NS: hostname match, domain not given"},
      {"localHostOrDomainIs('www.mcom.com', 'www.netscape.com')", "false", "NS: domain name mismatch"},
      {"localHostOrDomainIs('home.netscape.com', 'www.netscape.com')", "false", "NS: hostname mismatch"},
      {"localHostOrDomainIs('www.mozilla.org', 'www.mozilla.org')", "true", "MDN"},
      {"localHostOrDomainIs('www', 'www.mozilla.org')", "true", "MDN"},
      {"localHostOrDomainIs('www.google.com', 'www.mozilla.org')", "false", "MDN"},
      {"localHostOrDomainIs('home.mozilla.org', 'www.mozilla.org')", "false", "MDN"},
      {"dnsDomainLevels('www')", "0", "NS"},
      {"dnsDomainLevels('www.netscape.com')", "2", "NS"},
  };
  Check(cases, std::size(cases));
}

TEST_F(PreludeTest, NameResolution) {
  const Case cases[] = {
      {"dnsResolve('home.netscape.com')", "198.95.249.79", "NS"},
      {"dnsResolve('bogus.domain.foobar')", "null", "BR: null when it does not resolve"},
      {"dnsResolve('')", "null", "BR"},
      {"isResolvable('www.netscape.com')", "true", "NS"},
      {"isResolvable('bogus.domain.foobar')", "false", "NS"},
      {"myIpAddress()", "192.0.2.10", "NS: the address of the machine"},
      {"isInNet('home.netscape.com', '198.95.249.79', '255.255.255.255')", "true", "NS: exactly that address"},
      {"isInNet('home.netscape.com', '198.95.0.0', '255.255.0.0')", "true", "NS: 198.95.*.*"},
      {"isInNet('www.mozilla.org', '198.95.0.0', '255.255.0.0')", "false", "NS"},
      {"isInNet('www.mozilla.org', '63.245.213.24', '255.255.255.255')", "true", "MDN"},
      {"isInNet('198.95.1.2', '198.95.0.0', '255.255.0.0')", "true", "NS: an address is not resolved"},
      {"isInNet('bogus.domain.foobar', '0.0.0.0', '0.0.0.0')", "false", "BR: false when it does not resolve"},
      {"isInNet('10.1.2.3', '10.1.0.0', 'garbage')", "false", "WP: mask must be an address (Firefox)"},
      {"isInNet('10.1.2.3', '10.1.0', '255.255.0.0')", "false", "WP: pattern must be an address (Firefox)"},
      {"isInNet('192.168.10.7', '192.168.010.0', '255.255.255.0')", "true", "PU: parts are decimal, never octal"},
      {"isInNet('192.168.8.7', '192.168.010.0', '255.255.255.0')", "false", "PU: 010 is not 8"},
      {"isInNet('10.1.2.3', '010.001.0.0', '255.255.0.0')", "true", "PU"},
      {"isInNet('192.168.010.7', '192.168.10.0', '255.255.255.0')", "true", "PU: the host's parts too"},
      {"convert_addr('104.16.41.2')", "1745889538", "MDN"},
      {"convert_addr('255.255.255.255')", "-1", "BR: a signed 32-bit number"},
  };
  Check(cases, std::size(cases));
  // Addresses are not looked up; names are, once per context.
  const std::vector<std::string> lookups = m_resolver->Lookups();
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "198.95.1.2"), 0);
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "home.netscape.com"), 1);
}

// The resolver is asked for a name's IDNA form (UTS 46), as browsers ask it;
// a name IDNA refuses does not resolve and is never asked for.
TEST_F(PreludeTest, InternationalNamesAreLookedUpInTheirIdnaForm) {
  m_resolver->Add("xn--bcher-kva.ch", "192.0.2.44");
  m_resolver->AddAll("xn--bcher-kva.ch", {"2001:db8::44", "192.0.2.44"});
  const Case cases[] = {
      {"dnsResolve('B\u00fccher.ch')", "192.0.2.44", "issue: dnsResolve(\"B\u00fccher.ch\") asks for xn--bcher-kva.ch"},
      {"dnsResolve('B\u00dcCHER.ch')", "192.0.2.44", "UTS 46 maps case"},
      {"isResolvable('B\u00fccher.ch')", "true", "issue"},
      {"isInNet('B\u00fccher.ch', '192.0.2.0', '255.255.255.0')", "true", "issue"},
      {"dnsResolveEx('B\u00fccher.ch')", "2001:db8::44;192.0.2.44", "issue"},
      {"isResolvableEx('B\u00fccher.ch')", "true", "issue"},
      {"dnsResolve('a\u200cb.example')", "null", "UTS 46: a joiner out of context is refused"},
      {"'[' + dnsResolveEx('a\u200db.example') + ']'", "[]", "UTS 46"},
  };
  Check(cases, std::size(cases));
  const std::vector<std::string> lookups = m_resolver->Lookups();
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "xn--bcher-kva.ch"), 2);  // once per kind, remembered
  for (const std::string& name : lookups) EXPECT_EQ(name.find('\xE2'), std::string::npos) << name;
}

TEST_F(PreludeTest, BadPatternStaysBadAndGoodOnesStillMatch) {
  // A pattern that failed is not remembered as compiled.
  EXPECT_EQ(Eval("shExpMatch('x', 'a(')"), "throw: SyntaxError: unterminated parenthetical");
  EXPECT_EQ(Eval("shExpMatch('x', 'a(')"), "throw: SyntaxError: unterminated parenthetical");
  EXPECT_EQ(Eval("shExpMatch('a.b', 'a.b')"), "true");
}

TEST_F(PreludeTest, IPv6Extensions) {
  m_resolver->AddAll("dual.example.com", {"2001:db8::7", "192.0.2.7"});
  m_resolver->AddAll("testhost", {"2001:db8::10", "192.0.2.10"});
  const Case cases[] = {
      {"getClientVersion()", "1.0", "MS"},
      {"dnsResolveEx('dual.example.com')", "2001:db8::7;192.0.2.7", "MS: every address, both families"},
      {"dnsResolveEx('home.netscape.com')", "198.95.249.79", "MS"},
      {"'[' + dnsResolveEx('bogus.domain.foobar') + ']'", "[]", "MS: \"\" when it does not resolve (Chromium)"},
      {"'[' + dnsResolveEx('') + ']'", "[]", "MS"},
      {"dnsResolve('dual.example.com')", "null", "BR: dnsResolve stays IPv4 (no AddAll answer for it)"},
      {"isResolvableEx('dual.example.com')", "true", "MS"},
      {"isResolvableEx('bogus.domain.foobar')", "false", "MS"},
      {"myIpAddressEx()", "2001:db8::10;192.0.2.10", "MS: every address of this machine"},
      {"myIpAddress()", "192.0.2.10", "BR: myIpAddress stays IPv4"},
      // isInNetEx: IPv4 and IPv6 prefixes; addresses are never resolved.
      {"isInNetEx('198.95.249.79', '198.95.0.0/16')", "true", "MS"},
      {"isInNetEx('198.96.249.79', '198.95.0.0/16')", "false", "MS"},
      {"isInNetEx('10.1.2.3', '0.0.0.0/0')", "true", "MS"},
      {"isInNetEx('10.1.2.3', '10.1.2.3/32')", "true", "MS"},
      {"isInNetEx('10.1.2.3', '10.1.2.2/31')", "true", "MS"},
      {"isInNetEx('10.1.2.4', '10.1.2.2/31')", "false", "MS"},
      {"isInNetEx('2001:db8::7', '2001:db8::/32')", "true", "MS"},
      {"isInNetEx('2001:db9::7', '2001:db8::/32')", "false", "MS"},
      {"isInNetEx('fe80::1', 'fe80::/10')", "true", "MS"},
      {"isInNetEx('febf::1', 'fe80::/10')", "true", "MS"},
      {"isInNetEx('fec0::1', 'fe80::/10')", "false", "MS"},
      {"isInNetEx('::ffff:10.1.2.3', '::ffff:10.1.0.0/112')", "true", "MS: a dotted IPv4 tail"},
      {"isInNetEx('10.1.2.3', '::ffff:10.1.0.0/112')", "true", "CR: an IPv4 address is its IPv4-mapped IPv6 one"},
      {"isInNetEx('2001:db8::7', '0.0.0.0/0')", "false", "MS"},
      {"isInNetEx('home.netscape.com', '198.95.0.0/16')", "false", "MS: a name is not an address"},
      {"isInNetEx('10.1.2.3', '10.1.0.0/33')", "false", "MS: a prefix longer than the address"},
      {"isInNetEx('10.1.2.3', '10.1.0.0')", "false", "MS: no length"},
      {"isInNetEx('10.1.2.3', '10.1.0.0/x')", "false", "MS"},
      {"isInNetEx('1:2:3:4:5:6:7:8:9', '::/0')", "false", "MS: nine groups"},
      {"isInNetEx('1::2::3', '::/0')", "false", "MS: two \"::\""},
      {"isInNetEx('12345::', '::/0')", "false", "MS: a group of five digits"},
      // sortIpAddressList: IPv6 first, each ascending; false on anything else.
      {"sortIpAddressList('10.2.3.9;2001:4898:28:3:201:2ff:feea:fc14;::1;127.0.0.1;::9')",
       "::1;::9;2001:4898:28:3:201:2ff:feea:fc14;10.2.3.9;127.0.0.1", "MS: its own example, sorted"},
      {"sortIpAddressList('10.2.3.9; 10.2.3.10;\\t9.9.9.9')", "9.9.9.9;10.2.3.9;10.2.3.10", "MS: numbers, not text"},
      {"sortIpAddressList(' ;; 1.2.3.4 ;')", "1.2.3.4", "MS: blanks and empty items dropped (Chromium)"},
      {"sortIpAddressList('')", "false", "MS"},
      {"sortIpAddressList(';')", "false", "MS"},
      {"sortIpAddressList('1.2.3.4;bogus')", "false", "MS"},
      {"sortIpAddressList()", "false", "MS"},
  };
  Check(cases, std::size(cases));
}

// Chromium pac_library_unittest.js, testIsInNetEx: IPv4 and IPv4-mapped IPv6
// addresses and prefixes compare across families.
TEST_F(PreludeTest, IsInNetExAcrossFamilies) {
  const Case cases[] = {
      {"isInNetEx('198.95.249.79', '198.95.249.79/32')", "true", "CR testIsInNetEx"},
      {"isInNetEx('198.95.1.1', '198.95.3.3/16')", "true", "CR testIsInNetEx"},
      {"isInNetEx('0:0:0:0:0:0:7f00:1', '0:0:0:0:0:0:7f00:1/32')", "true", "CR testIsInNetEx"},
      {"isInNetEx('3ffe:8311:ffff:abcd:1234:dead:beef:101', '3ffe:8311:ffff::/48')", "true", "CR testIsInNetEx"},
      {"isInNetEx('3fff:8311:ffff:abcd:1234:dead:beef:101', '3ffe:8311:ffff::/48')", "false", "CR testIsInNetEx"},
      {"isInNetEx('127.0.0.1', '0:0:0:0:0:0:7f00:1/16')", "true", "CR testIsInNetEx: 127.0.0.1 is ::ffff:127.0.0.1"},
      {"isInNetEx('192.168.24.3', 'fe80:0:0:0:0:0:c0a8:1803/32')", "false", "CR testIsInNetEx"},
      {"isInNetEx('::ffff:192.168.100.5', '192.168.1.1/16')", "true", "CR testIsInNetEx"},
      {"isInNetEx('::ffff:10.168.100.5', '192.168.1.1/16')", "false", "CR testIsInNetEx"},
      {"isInNetEx('::fffe:192.168.100.5', '192.168.1.1/16')", "false", "CR testIsInNetEx"},
      {"isInNetEx('::ffff:192.168.100.5', '::ffff:192.168.1.1/112')", "true", "CR testIsInNetEx"},
      {"isInNetEx('::ffff:10.168.100.5', '::ffff:192.168.1.1/112')", "false", "CR testIsInNetEx"},
      {"isInNetEx('192.168.1.1', '::ffff:192.168.1.1/112')", "true", "CR testIsInNetEx"},
      {"isInNetEx('192.168.1.1', '::fffe:192.168.1.1/112')", "false", "CR testIsInNetEx"},
      {"isInNetEx('10.168.1.1', '::ffff:192.168.1.1/112')", "false", "CR testIsInNetEx"},
      {"isInNetEx('256.0.0.1', '198.95.249.79')", "false", "CR testIsInNetEx: invalid address"},
      {"isInNetEx('127.0.0.1 ', '127.0.0.1/32')", "false", "CR testIsInNetEx: extra space"},
      {"isInNetEx('198.95.115.10', '198.95.0.0/34')", "false", "CR testIsInNetEx: invalid prefix"},
      {"isInNetEx('::ffff:198.95.115.10', '198.95.0.0/33')", "false",
       "WP: an IPv4 prefix is checked before it is mapped"},
  };
  Check(cases, std::size(cases));
}

TEST_F(PreludeTest, MyIpAddressWithoutAnAddress) {
  m_resolver->SetLocalName("nameless");           // a host name that does not resolve
  EXPECT_EQ(Eval("myIpAddress()"), "127.0.0.1");  // BR
  EXPECT_EQ(Eval("'[' + myIpAddressEx() + ']'"), "[]");
}

// A Debian machine: the host name maps to 127.0.1.1, the default route leaves
// from 192.0.2.2 (my_ip_address_test.cc has the whole table).
TEST_F(PreludeTest, MyIpAddressIsTheDefaultRoutesSource) {
  m_resolver->SetLocalName("debian");
  m_resolver->AddAll("debian", {"127.0.1.1"});
  EXPECT_EQ(Eval("myIpAddress()"), "127.0.0.1");
  m_resolver->SetRoute("8.8.8.8", "192.0.2.2");
  m_resolver->SetRoute("2001:4860:4860::8888", "2001:db8::2");
  const Case cases[] = {
      {"myIpAddress()", "192.0.2.2", "CR PacMyIpAddress8888"},
      {"myIpAddressEx()", "192.0.2.2;2001:db8::2", "CR PacMyIpAddressEx8888And2001"},
      {"isInNet(myIpAddress(), '192.0.2.0', '255.255.255.0')", "true", "BR: the office test"},
  };
  Check(cases, std::size(cases));
}

TEST_F(PreludeTest, ShellExpressions) {
  const Case cases[] = {
      {"shExpMatch('http://home.netscape.com/people/ari/index.html', '*/ari/*')", "true", "NS"},
      {"shExpMatch('http://home.netscape.com/people/montulli/index.html', '*/ari/*')", "false", "NS"},
      {"shExpMatch('www.mozilla.org', '*.mozilla.org')", "true", "MDN"},
      {"shExpMatch('mozilla.org', '*.mozilla.org')", "false", "BR: the dot must be there"},
      {"shExpMatch('wwwXmozilla.org', 'www.mozilla.org')", "false", "BR: a dot is a dot"},
      {"shExpMatch('www.mozilla.org', 'www.mozilla.org')", "true", "BR"},
      {"shExpMatch('host1.example.com', 'host?.example.com')", "true", "BR: ? is one character"},
      {"shExpMatch('host12.example.com', 'host?.example.com')", "false", "BR"},
      {"shExpMatch('http://a/b', 'http://*')", "true", "BR"},
      {"shExpMatch('https://a/b', 'http://*')", "false", "BR"},
      {"shExpMatch('abc', '*b*')", "true", "BR"},
      {"shExpMatch('ac', '*b*')", "false", "BR"},
      {"shExpMatch('anything', '*')", "true", "BR"},
      {"shExpMatch('a1', 'a[0-9]')", "true", "BR: a class"},
      {"shExpMatch('ax', 'a[0-9]')", "false", "BR"},
      {"shExpMatch('ab', 'a[^0-9]')", "true", "BR: a negated class"},
      // Every character but ".", "*" and "?" keeps its regular-expression
      // meaning.
      {"shExpMatch('aab', 'a+b')", "true", "PU: + repeats"},
      {"shExpMatch('a+b', 'a+b')", "false", "PU"},
      {"shExpMatch('ab', 'a|b')", "true", "PU: | is an alternative inside the anchors (^a or b$)"},
      {"shExpMatch('xb', 'a|b')", "true", "PU"},
      {"shExpMatch('http://t.co/x', '*goo|t.co|gfw|facebook|twitter*')", "true", "PU: a public script's rule"},
      {"shExpMatch('http://www.google.com/', '*goo|t.co|gfw|facebook|twitter*')", "true", "PU"},
      {"shExpMatch('http://example.com/', '*goo|t.co|gfw|facebook|twitter*')", "false", "PU"},
      {"shExpMatch('ab', '(a)(b)')", "true", "PU: groups"},
      {"shExpMatch('a\\\\b', 'a\\\\b')", "false", "PU: an escaped backslash before b is \\b"},
      {"shExpMatch('x', '(')", "throw: SyntaxError: unterminated parenthetical", "PU: a bad pattern throws"},
      {"shExpMatch('x', 'a{2,1}')", "throw: SyntaxError: numbers out of order in {} quantifier.", "PU"},
      // "*" and "?" are regular-expression dots: no line breaks.
      {"shExpMatch('a\\nb', 'a*b')", "false", "PU"},
      {"shExpMatch('a\\nb', 'a?b')", "false", "PU"},
      {"shExpMatch('x\\nmiddle\\ny', '*middle*')", "false", "PU"},
      {"shExpMatch('xmiddley', '*middle*')", "true", "PU"},
      {"shExpMatch('www.example.com', '*.example.*')", "true", "PU"},
      {"shExpMatch('mail', '**')", "true", "PU"},
      {"shExpMatch('10.1.2.3', '10.1.*')", "true", "BR"},
  };
  Check(cases, std::size(cases));
}

// The clock: fixClock([local date and time], [UTC date and time]), months
// from 1. 1996-05-01 was a Wednesday, 1996-05-04 a Saturday.
TEST_F(PreludeTest, WeekdayRange) {
  const ClockCase cases[] = {
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]", {"weekdayRange('MON', 'FRI')", "true", "NS: Wednesday"}},
      {"[1996,5,4,12,0,0], [1996,5,4,12,0,0]", {"weekdayRange('MON', 'FRI')", "false", "NS: Saturday"}},
      {"[1996,5,4,12,0,0], [1996,5,4,12,0,0]", {"weekdayRange('SAT')", "true", "NS"}},
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]", {"weekdayRange('SAT')", "false", "NS"}},
      // Local Sunday 01:00 is still Saturday 23:00 in UTC.
      {"[1996,5,5,1,0,0], [1996,5,4,23,0,0]", {"weekdayRange('SAT', 'GMT')", "true", "NS"}},
      {"[1996,5,5,1,0,0], [1996,5,4,23,0,0]", {"weekdayRange('SAT')", "false", "NS"}},
      {"[1996,5,5,1,0,0], [1996,5,4,23,0,0]", {"weekdayRange('MON', 'FRI', 'GMT')", "false", "NS"}},
      {"[1996,5,5,12,0,0], [1996,5,5,12,0,0]", {"weekdayRange('FRI', 'MON')", "true", "NS: Sunday, order matters"}},
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]", {"weekdayRange('FRI', 'MON')", "false", "NS: Wednesday"}},
      {"[1996,5,4,12,0,0], [1996,5,4,12,0,0]", {"weekdayRange('WED', 'MON')", "true", "NS: WED to next MON"}},
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]", {"weekdayRange('wed')", "false", "BR: names are upper case"}},
  };
  CheckAtClock(cases, std::size(cases));
}

TEST_F(PreludeTest, DateRange) {
  const ClockCase cases[] = {
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]", {"dateRange(1)", "true", "NS: first day of each month"}},
      {"[1996,5,2,12,0,0], [1996,5,2,12,0,0]", {"dateRange(1)", "false", "NS"}},
      {"[1996,5,2,1,0,0], [1996,5,1,23,0,0]", {"dateRange(1, 'GMT')", "true", "NS: first day, GMT"}},
      {"[1996,5,10,12,0,0], [1996,5,10,12,0,0]", {"dateRange(1, 15)", "true", "NS: first half of each month"}},
      {"[1996,5,15,23,59,59], [1996,5,15,23,59,59]", {"dateRange(1, 15)", "true", "NS: both ends included"}},
      {"[1996,5,16,0,0,0], [1996,5,16,0,0,0]", {"dateRange(1, 15)", "false", "NS"}},
      {"[1996,12,24,12,0,0], [1996,12,24,12,0,0]", {"dateRange(24, 'DEC')", "true", "NS: 24th December each year"}},
      {"[1996,11,24,12,0,0], [1996,11,24,12,0,0]", {"dateRange(24, 'DEC')", "false", "NS"}},
      {"[1995,12,24,12,0,0], [1995,12,24,12,0,0]", {"dateRange(24, 'DEC', 1995)", "true", "NS"}},
      {"[1996,12,24,12,0,0], [1996,12,24,12,0,0]", {"dateRange(24, 'DEC', 1995)", "false", "NS"}},
      {"[1996,2,29,12,0,0], [1996,2,29,12,0,0]", {"dateRange('JAN', 'MAR')", "true", "NS: first quarter"}},
      {"[1996,4,1,12,0,0], [1996,4,1,12,0,0]", {"dateRange('JAN', 'MAR')", "false", "NS"}},
      {"[1996,7,20,12,0,0], [1996,7,20,12,0,0]",
       {"dateRange(1, 'JUN', 15, 'AUG')", "true", "NS: June 1st to Aug 15th"}},
      {"[1996,8,15,12,0,0], [1996,8,15,12,0,0]", {"dateRange(1, 'JUN', 15, 'AUG')", "true", "NS"}},
      {"[1996,8,16,12,0,0], [1996,8,16,12,0,0]", {"dateRange(1, 'JUN', 15, 'AUG')", "false", "NS"}},
      {"[1996,5,31,12,0,0], [1996,5,31,12,0,0]", {"dateRange(1, 'JUN', 15, 'AUG')", "false", "NS"}},
      // Netscape's own example swaps 15 and 1995 by mistake; this is the form
      // its profile list gives (day1, month1, year1, day2, month2, year2).
      {"[1995,7,1,12,0,0], [1995,7,1,12,0,0]", {"dateRange(1, 'JUN', 1995, 15, 'AUG', 1995)", "true", "NS"}},
      {"[1996,7,1,12,0,0], [1996,7,1,12,0,0]", {"dateRange(1, 'JUN', 1995, 15, 'AUG', 1995)", "false", "NS"}},
      {"[1996,1,15,12,0,0], [1996,1,15,12,0,0]", {"dateRange('OCT', 1995, 'MAR', 1996)", "true", "NS"}},
      {"[1996,4,15,12,0,0], [1996,4,15,12,0,0]", {"dateRange('OCT', 1995, 'MAR', 1996)", "false", "NS"}},
      {"[1995,9,30,12,0,0], [1995,9,30,12,0,0]", {"dateRange('OCT', 1995, 'MAR', 1996)", "false", "NS"}},
      {"[1995,6,15,12,0,0], [1995,6,15,12,0,0]", {"dateRange(1995)", "true", "NS: the year 1995"}},
      {"[1996,6,15,12,0,0], [1996,6,15,12,0,0]", {"dateRange(1995, 1997)", "true", "NS"}},
      {"[1998,1,1,0,0,0], [1998,1,1,0,0,0]", {"dateRange(1995, 1997)", "false", "NS"}},
      {"[1996,1,10,12,0,0], [1996,1,10,12,0,0]", {"dateRange('DEC', 'JAN')", "true", "FX: wraps past the year's end"}},
      {"[1996,6,10,12,0,0], [1996,6,10,12,0,0]", {"dateRange('DEC', 'JAN')", "false", "FX"}},
      {"[1996,5,2,12,0,0], [1996,5,2,12,0,0]", {"dateRange(25, 5)", "true", "FX: wraps past the month's end"}},
      {"[1996,5,2,12,0,0], [1996,5,2,12,0,0]", {"dateRange(1997, 1995)", "false", "WP: years do not wrap"}},
      {"[1996,5,2,12,0,0], [1996,5,2,12,0,0]", {"dateRange('test is false')", "false", "BR"}},
  };
  CheckAtClock(cases, std::size(cases));
}

TEST_F(PreludeTest, TimeRange) {
  const ClockCase cases[] = {
      {"[1996,5,1,12,30,0], [1996,5,1,12,30,0]", {"timeRange(12)", "true", "NS: noon to 12:59"}},
      {"[1996,5,1,13,0,0], [1996,5,1,13,0,0]", {"timeRange(12)", "false", "NS"}},
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]", {"timeRange(12, 13)", "true", "NS: from noon"}},
      {"[1996,5,1,13,59,59], [1996,5,1,13,59,59]", {"timeRange(12, 13)", "true", "BR: end hour included"}},
      {"[1996,5,1,14,0,0], [1996,5,1,14,0,0]", {"timeRange(12, 13)", "false", "BR"}},
      {"[1996,5,1,11,59,59], [1996,5,1,11,59,59]", {"timeRange(12, 13)", "false", "NS"}},
      {"[1996,5,1,14,30,0], [1996,5,1,12,30,0]", {"timeRange(12, 'GMT')", "true", "NS: noon to 12:59 GMT"}},
      {"[1996,5,1,14,30,0], [1996,5,1,12,30,0]", {"timeRange(12)", "false", "NS"}},
      {"[1996,5,1,9,0,0], [1996,5,1,9,0,0]", {"timeRange(9, 17)", "true", "NS: 9 a.m. to 5 p.m."}},
      {"[1996,5,1,8,59,59], [1996,5,1,8,59,59]", {"timeRange(9, 17)", "false", "NS"}},
      {"[1996,5,1,8,30,0], [1996,5,1,8,30,0]", {"timeRange(8, 30, 17, 0)", "true", "MDN: 8:30 a.m. to 5 p.m."}},
      {"[1996,5,1,8,29,59], [1996,5,1,8,29,59]", {"timeRange(8, 30, 17, 0)", "false", "MDN"}},
      {"[1996,5,1,17,0,59], [1996,5,1,17,0,59]", {"timeRange(8, 30, 17, 0)", "true", "BR: end minute included"}},
      {"[1996,5,1,17,1,0], [1996,5,1,17,1,0]", {"timeRange(8, 30, 17, 0)", "false", "BR"}},
      {"[1996,5,1,0,0,30], [1996,5,1,0,0,30]", {"timeRange(0, 0, 0, 0, 0, 30)", "true", "NS: first 30 seconds"}},
      {"[1996,5,1,0,0,31], [1996,5,1,0,0,31]", {"timeRange(0, 0, 0, 0, 0, 30)", "false", "NS"}},
      {"[1996,5,1,23,0,0], [1996,5,1,23,0,0]", {"timeRange(22, 6)", "true", "WP: wraps past midnight"}},
      {"[1996,5,1,6,59,59], [1996,5,1,6,59,59]", {"timeRange(22, 6)", "true", "WP"}},
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]", {"timeRange(22, 6)", "false", "WP"}},
      {"[1996,5,1,23,30,0], [1996,5,1,23,30,0]", {"timeRange(23, 0, 0, 30)", "true", "FX: wraps past midnight"}},
      {"[1996,5,1,0,15,0], [1996,5,1,0,15,0]", {"timeRange(23, 0, 0, 30)", "true", "FX"}},
      {"[1996,5,1,1,0,0], [1996,5,1,1,0,0]", {"timeRange(23, 0, 0, 30)", "false", "FX"}},
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]", {"timeRange('test is false')", "false", "BR"}},
      {"[1996,5,1,12,0,0], [1996,5,1,12,0,0]",
       {"timeRange(1, 2, 3)", "throw: Error: timeRange: bad number of arguments", "BR: throws"}},
  };
  CheckAtClock(cases, std::size(cases));
}

TEST_F(PreludeTest, Alert) {
  EXPECT_EQ(Eval("alert('proxy chosen')"), "undefined");
  EXPECT_EQ(Eval("alert(42)"), "undefined");
  EXPECT_EQ(Eval("alert()"), "undefined");
  // alert() with no argument shows "undefined", as both browsers do.
  EXPECT_EQ(m_host->All(), "javascript-alert: proxy chosen\r\njavascript-alert: 42\r\njavascript-alert: undefined\r\n");
}

}  // namespace
}  // namespace waypost::pac
