// Reading script answers into entries, and handing answers to buffers.
#include "waypost/pac/proxy_list.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace waypost::pac {
namespace {

// Entries flattened to one line: "host:port|host:port".
std::string Flatten(const Vec<ProxyDefStruct>& list) {
  std::string out;
  for (int i = 0; i < list.count; ++i) {
    if (i > 0) out += "|";
    out += list.data[i].host + ":" + std::to_string(list.data[i].port);
  }
  return out;
}

// Answers from real scripts and the ways they go wrong, with what Firefox
// and Chromium take from each (both skip what they cannot read and use the
// rest; "SOCKS" alone is SOCKS4 in Chromium and SOCKS5 in Firefox).
TEST(ProxyListTest, ReadPacAnswer) {
  struct Case {
    const char* answer;
    const char* entries;  // FormatProxyEntry of each, joined by "|"
    const char* not_understood;
  } const kCases[] = {
      {"PROXY p1:3128; PROXY p2:8080; DIRECT", "PROXY p1:3128|PROXY p2:8080|DIRECT", ""},
      {"DIRECT", "DIRECT", ""},
      {"  DIRECT\t", "DIRECT", ""},
      // Empty elements are skipped.
      {"PROXY p.example:8080;", "PROXY p.example:8080", ""},
      {"PROXY p1:3128;;DIRECT", "PROXY p1:3128|DIRECT", ""},
      {"; ;", "", ""},
      {"", "", ""},
      // Keywords in any case, only as the first word.
      {"proxy p:8080", "PROXY p:8080", ""},
      {"Direct", "DIRECT", ""},
      {"pRoXy p:8080; dIrEcT", "PROXY p:8080|DIRECT", ""},
      {"SOCKS PROXY.corp.example", "SOCKS4 PROXY.corp.example:1080", ""},
      {"HTTPPROXY p:1", "", "HTTPPROXY p:1"},
      {"PROXYp:1", "", "PROXYp:1"},
      {"PROXY\tp:1", "PROXY p:1", ""},
      // Each kind, with its default port.
      {"PROXY p1", "PROXY p1:80", ""},
      {"HTTPS secure.example", "HTTPS secure.example:443", ""},
      {"SOCKS s:1080; PROXY p:8080", "SOCKS4 s:1080|PROXY p:8080", ""},
      {"SOCKS4 s; SOCKS5 t", "SOCKS4 s:1080|SOCKS5 t:1080", ""},
      {"socks5 s:1081", "SOCKS5 s:1081", ""},
      // Hosts and ports as the setting readers read them.
      {"PROXY [2001:db8::1]:3128", "PROXY [2001:db8::1]:3128", ""},
      {"PROXY [2001:db8::1]", "PROXY [2001:db8::1]:80", ""},
      {"PROXY http://p1:8080", "PROXY p1:8080", ""},
      {"HTTPS https://h:8443", "HTTPS h:8443", ""},
      {"SOCKS5 socks://s:1", "SOCKS5 s:1", ""},
      {"PROXY socks5://s:1", "", "PROXY socks5://s:1"},
      {"PROXY p:65535", "PROXY p:65535", ""},
      {"PROXY p:83616", "", "PROXY p:83616"},
      {"PROXY p:-47396", "", "PROXY p:-47396"},
      {"PROXY p:0", "", "PROXY p:0"},
      {"PROXY p1:abc", "", "PROXY p1:abc"},
      {"PROXY p1: 3128", "", "PROXY p1: 3128"},
      {"PROXY p1 p2", "", "PROXY p1 p2"},
      {"PROXY 2001:db8::1:3128x", "", "PROXY 2001:db8::1:3128x"},
      {"PROXY", "", "PROXY"},
      {"DIRECT p:80", "", "DIRECT p:80"},
      {"QUIC q:443; BOGUS b:1; PROXY p:8080", "PROXY p:8080", "QUIC q:443|BOGUS b:1"},
      // Hosts as the browsers canonicalize them: international names in
      // their IDNA form (Chromium PacResultElementToProxyServer
      // "PROXY f\u00fcpy:85"), hosts no URL holds refused.
      {"PROXY f\xC3\xBCpy:85", "PROXY xn--fpy-hoa:85", ""},
      {"HTTPS B\xC3\xBC"
       "cher.ch",
       "HTTPS xn--bcher-kva.ch:443", ""},
      {"PROXY %%", "", "PROXY %%"},
      {"PROXY a\xE2\x80\x8C"
       "b.example:1",
       "",
       "PROXY a\xE2\x80\x8C"
       "b.example:1"},
      {"PROXY p<q:1", "", "PROXY p<q:1"},
      {"PROXY caf\xE9:1", "", "PROXY caf\xE9:1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    const PacAnswer read = ReadPacAnswer(c.answer);
    std::string entries, skipped;
    for (const ProxyEntry& e : read.entries) entries += (entries.empty() ? "" : "|") + FormatProxyEntry(e);
    for (const std::string& e : read.not_understood) skipped += (skipped.empty() ? "" : "|") + e;
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(skipped, c.not_understood);
  }
  // A caller may read the bare keyword as version 5.
  const PacAnswer socks5 = ReadPacAnswer("SOCKS s:1080", ProxyKind::kSocks5);
  ASSERT_EQ(socks5.entries.size(), 1u);
  EXPECT_EQ(socks5.entries[0], (ProxyEntry{ProxyKind::kSocks5, "s", 1080}));
}

// What a client handed one host and port can use.
TEST(ProxyListTest, FirstHttpEntry) {
  struct Case {
    const char* answer;
    const char* first;  // "" for none
  } const kCases[] = {
      {"PROXY p.example:8080;", "PROXY p.example:8080"},
      {"SOCKS s:1080; PROXY p:8080", "PROXY p:8080"},
      {"HTTPS h:443; DIRECT", "DIRECT"},
      {"SOCKS5 s:1080; DIRECT; PROXY p:1", "DIRECT"},
      {"PROXY p:99999; PROXY q:1", "PROXY q:1"},
      {"SOCKS s:1080", ""},
      {"HTTPS h:443", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    const PacAnswer read = ReadPacAnswer(c.answer);
    const ProxyEntry* first = FirstHttpEntry(read.entries);
    EXPECT_EQ(first != nullptr ? FormatProxyEntry(*first) : "", c.first);
  }
}

TEST(ProxyListTest, AppendProxyEntries) {
  struct Case {
    const char* answer;
    const char* entries;
    int result;
  } const kCases[] = {
      {"PROXY p1:3128; PROXY p2:8080; DIRECT", "p1:3128|p2:8080|:0", 0},
      {"DIRECT", ":0", 0},
      {"PROXY p1", "p1:80", 0},
      {"PROXY p1:3128;", "p1:3128", 0},
      {"PROXY p1:3128;;DIRECT", "p1:3128|:0", 0},
      {"proxy p1:3128", "p1:3128", 0},
      {"PROXY [2001:db8::1]:3128", "2001:db8::1:3128", 0},
      // Kinds a ProxyDefStruct cannot stand for are left out.
      {"PROXY p1:3128; SOCKS s:1080", "p1:3128", 0},
      {"SOCKS5 s:1080; DIRECT", ":0", 0},
      {"HTTPS h:443; PROXY p:1", "p:1", 0},
      // Nothing to append: 1.
      {"SOCKS s:1080", "", 1},
      {"PROXY p1:-5", "", 1},
      {"", "", 1},
      {";", "", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    Vec<ProxyDefStruct> list;
    EXPECT_EQ(AppendProxyEntries(c.answer, list), c.result);
    EXPECT_EQ(Flatten(list), c.entries);
  }
}

TEST(ProxyListTest, DescribeAnswerNamesWhatWasNotUnderstood) {
  const std::string answer = "SOCKS s:1080; BOGUS; PROXY p:0";
  EXPECT_EQ(DescribeAnswer(answer, ReadPacAnswer(answer)),
            "'SOCKS s:1080; BOGUS; PROXY p:0' (not understood: 'BOGUS', 'PROXY p:0')");
  EXPECT_EQ(DescribeAnswer("DIRECT", ReadPacAnswer("DIRECT")), "'DIRECT'");
}

TEST(ProxyListTest, AppendsWithoutEmptyingTheList) {
  Vec<ProxyDefStruct> list;
  ProxyDefStruct first;
  first.host = "earlier";
  list.Add(first);
  EXPECT_EQ(AppendProxyEntries("PROXY a:1; PROXY b:2", list), 0);
  EXPECT_EQ(Flatten(list), "earlier:80|a:1|b:2");
}

TEST(ProxyListTest, CopyAnswer) {
  const std::string answer = "PROXY p1:3128";  // 13 characters
  struct Case {
    const char* label;
    bool buffer;
    bool size_given;
    int size;
    int result;
    int size_after;
    bool copied;
  } const kCases[] = {
      {"room for the terminator", true, true, 14, 0, 14, true},
      {"more room", true, true, 1024, 0, 14, true},
      {"exactly the length", true, true, 13, 1, 14, false},
      {"size query", false, true, 0, 1, 14, false},
      {"no buffer, size big enough", false, true, 100, 1, 14, false},
      {"no size", true, false, 0, 1, 0, false},
      {"negative size", true, true, -1, 1, 14, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    char buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    int size = c.size;
    EXPECT_EQ(CopyAnswer(answer, c.buffer ? buffer : nullptr, c.size_given ? &size : nullptr), c.result);
    if (c.size_given) {
      EXPECT_EQ(size, c.size_after);
    }
    if (c.copied) {
      EXPECT_STREQ(buffer, answer.c_str());
    } else {
      EXPECT_EQ(buffer[0], '#') << "nothing is written";
    }
  }
}

TEST(ProxyListTest, LongAnswerNeedsItsLengthPlusOne) {
  const std::string answer(1024, 'x');
  std::vector<char> buffer(2048, '#');
  int size = 1024;
  EXPECT_EQ(CopyAnswer(answer, buffer.data(), &size), 1);
  EXPECT_EQ(size, 1025);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(CopyAnswer(answer, buffer.data(), &size), 0);
  EXPECT_EQ(std::string(buffer.data()), answer);
}

}  // namespace
}  // namespace waypost::pac
