#include "waypost/auth/base64.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kSentinel = 0xA5;

std::string Encode(const std::string& data, int* count) {
  // Room for the text, its terminator and a guard byte that must survive.
  const size_t textLength = 4 * ((data.size() + 2) / 3);
  std::vector<char> out(textLength + 2, static_cast<char>(kSentinel));
  *count = Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned int>(data.size()),
                        out.data());
  EXPECT_EQ(out[textLength], '\0');
  EXPECT_EQ(static_cast<unsigned char>(out[textLength + 1]), kSentinel) << "wrote past the terminator";
  return std::string(out.data());
}

TEST(Base64Test, Encode) {
  struct Case {
    std::string data;
    const char* text;
  };
  const Case cases[] = {
      // RFC 4648 section 10.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The codec's own examples.
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {"a", "YQ=="},
      // The last two letters of the alphabet, and bytes of 128 or more.
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\xff\xfe\xfd", 3), "//79"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
      {"user:password", "dXNlcjpwYXNzd29yZA=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int count = -1;
    EXPECT_EQ(Encode(c.data, &count), c.text);
    EXPECT_EQ(count, static_cast<int>(std::strlen(c.text)));
  }
}

TEST(Base64Test, EncodeWithoutDataOrBuffer) {
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(Base64Encode(nullptr, 0, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>("abc"), 3, nullptr), 0);
  // A length whose text would not fit the int result is refused before a
  // byte of the data is read.
  const unsigned char one = 'a';
  std::strcpy(out, "xxx");
  EXPECT_EQ(Base64Encode(&one, UINT_MAX, out), -1);
  EXPECT_STREQ(out, "");
}

// A result of kMoreThanOutSize means "any value greater than outSize": the
// caller learns the data did not fit.
constexpr int kMoreThanOutSize = -1;

TEST(Base64Test, Decode) {
  struct Case {
    const char* label;
    std::string text;
    int outSize;
    std::string stored;  // exactly the bytes written
    int result;
  };
  const Case cases[] = {
      // RFC 4648 section 10.
      {"rfc empty", "", 16, "", 0},
      {"rfc f", "Zg==", 16, "f", 1},
      {"rfc fo", "Zm8=", 16, "fo", 2},
      {"rfc foo", "Zm9v", 16, "foo", 3},
      {"rfc foob", "Zm9vYg==", 16, "foob", 4},
      {"rfc fooba", "Zm9vYmE=", 16, "fooba", 5},
      {"rfc foobar", "Zm9vYmFy", 16, "foobar", 6},
      // Padding is optional.
      {"abc", "YWJj", 16, "abc", 3},
      {"padded two", "YWI=", 16, "ab", 2},
      {"padded one", "YQ==", 16, "a", 1},
      {"unpadded two", "YWI", 16, "ab", 2},
      {"unpadded one", "YQ", 16, "a", 1},
      // Leading blanks and tabs are skipped, nothing else is.
      {"blanks and tabs", " \t \tYWJj", 16, "abc", 3},
      {"leading line break", "\r\nYWJj", 16, "", 0},
      // The data ends at the first character outside the alphabet.
      {"line break inside", "YW\r\nJj", 16, "a", 1},
      {"second line ignored", "YWJj\r\nZGVm", 16, "abc", 3},
      {"blank inside", "YWJj ZGVm", 16, "abc", 3},
      {"starts with pad", "=YWJj", 16, "", 0},
      {"text after padding", "YQ==ZGVm", 16, "a", 1},
      {"minus is not base64url", "YW-j", 16, "a", 1},
      {"underscore is not base64url", "YW_j", 16, "a", 1},
      {"byte of 128 or more", "YW\x80Jj", 16, "a", 1},
      {"byte 0xff", "YWJj\xffZGVm", 16, "abc", 3},
      // A lone character still makes a byte: its bits are the upper six.
      {"4k+1 characters", "YWJjZ", 16, "abcd", 4},
      // Never more than outSize bytes; every stored byte is correct.
      {"longer than the buffer", "YWJjZGVm", 3, "abc", kMoreThanOutSize},
      {"buffer of four", "YWJjZGVm", 4, "abcd", kMoreThanOutSize},
      {"buffer of five", "YWJjZGVm", 5, "abcde", kMoreThanOutSize},
      {"buffer of one", "YWJj", 1, "a", kMoreThanOutSize},
      {"buffer of nothing", "YWJj", 0, "", kMoreThanOutSize},
      {"negative size", "YWJj", -5, "", kMoreThanOutSize},
      {"exact fit", "YWJjZGVm", 6, "abcdef", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<unsigned char> out(32, kSentinel);
    const int result = Base64Decode(c.text.c_str(), out.data(), c.outSize);
    if (c.result == kMoreThanOutSize) {
      EXPECT_GT(result, c.outSize);
    } else {
      EXPECT_EQ(result, c.result);
    }
    // The 4k+1 case promises only the upper six bits of its last byte.
    std::string got(out.begin(), out.begin() + c.stored.size());
    if (c.text == "YWJjZ") got.back() = static_cast<char>(got.back() & 0xFC);
    EXPECT_EQ(got, c.stored);
    for (size_t i = c.stored.size(); i < out.size(); ++i) {
      ASSERT_EQ(out[i], kSentinel) << "byte " << i << " written";
    }
  }
}

TEST(Base64Test, DecodeWithoutTextOrBuffer) {
  unsigned char out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(Base64Decode(nullptr, out, 4), 0);
  EXPECT_EQ(out[0], kSentinel);
  EXPECT_GT(Base64Decode("YWJj", nullptr, 4), 0);
}

// The text sits in a heap block of exactly its own size, so the sanitizer
// build reports any read past the terminator.
TEST(Base64Test, DecodeReadsNothingPastTheTerminator) {
  struct Case {
    const char* text;
    int count;          // bytes the data holds
    const char* bytes;  // their start: every complete byte
  };
  // A short last group counts as a byte of its upper bits ("Y": 0x60, "YW": 'a').
  const Case cases[] = {
      {"", 0, ""},        {"Y", 1, "\x60"},      {"YW", 1, "a"}, {"YWJ", 2, "ab"},
      {"YWJj", 3, "abc"}, {"  YWJjZ", 4, "abc"}, {"\t", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t size = std::strlen(c.text) + 1;
    std::unique_ptr<char[]> exact(new char[size]);
    std::memcpy(exact.get(), c.text, size);
    unsigned char out[8];
    EXPECT_EQ(Base64Decode(exact.get(), out, sizeof out), c.count);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), std::strlen(c.bytes)), c.bytes);
  }
}

TEST(Base64Test, RoundTripsEveryLength) {
  std::mt19937 random(20240611);
  for (unsigned int length = 0; length < 200; ++length) {
    std::vector<unsigned char> data(length);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    std::vector<char> text(4 * ((length + 2) / 3) + 1);
    const int count = Base64Encode(data.data(), length, text.data());
    ASSERT_EQ(count, static_cast<int>(text.size() - 1));
    std::vector<unsigned char> back(length + 3, kSentinel);
    ASSERT_EQ(Base64Decode(text.data(), back.data(), static_cast<int>(back.size())), static_cast<int>(length));
    back.resize(length);
    ASSERT_EQ(back, data) << "length " << length;
  }
}

}  // namespace
