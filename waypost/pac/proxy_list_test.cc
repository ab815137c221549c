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

TEST(ProxyListTest, AppendProxyEntries) {
  struct Case {
    const char* answer;
    const char* entries;
    int result;
  } const kCases[] = {
      // Understood elements.
      {"PROXY p1:3128; PROXY p2:8080; DIRECT", "p1:3128|p2:8080|:0", 0},
      {"DIRECT", ":0", 0},
      {"  DIRECT\t", ":0", 0},
      {"PROXY p1", "p1:80", 0},
      {"PROXY p1:abc", "p1:80", 0},
      {"PROXY p1:-5", "p1:-5", 0},
      {"PROXY p1: 3128", "p1:3128", 0},
      {"PROXY p1:3128abc", "p1:3128", 0},
      {"PROXY  p1 :8080", "p1:8080", 0},
      {"PROXY p1:99999999999", "p1:2147483647", 0},
      {"PROXY p1:-99999999999", "p1:-2147483648", 0},
      {"PROXY [::1]:3128", "[:80", 0},
      // A ':' right after the keyword is part of the host.
      {"PROXY:8080", ":8080:80", 0},
      // The keyword may stand anywhere; the first five characters are skipped.
      {"HTTPPROXY p:1", "ROXY p:1", 0},
      {"PROXY", ":80", 0},
      // Not understood: an entry ("", 0) for each, and result 1.
      {"SOCKS s:1080", ":0", 1},
      {"PROXY p1:3128; SOCKS s:1080", "p1:3128|:0", 1},
      {"SOCKS5 s:1080; DIRECT", ":0|:0", 1},
      {"direct", ":0", 1},
      {"proxy p1:3128", ":0", 1},
      {"Direct", ":0", 1},
      {"PROXY p1:3128;", "p1:3128|:0", 1},
      {"PROXY p1:3128;;DIRECT", "p1:3128|:0|:0", 1},
      {"", ":0", 1},
      {";", ":0|:0", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    Vec<ProxyDefStruct> list;
    EXPECT_EQ(AppendProxyEntries(c.answer, list), c.result);
    EXPECT_EQ(Flatten(list), c.entries);
  }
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
