#include "waypost/util/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "waypost/util/text_rep.h"

namespace {

const TextRep& Rep(const Text& t) { return *TextTestAccess::Rep(t); }
bool SharesEmpty(const Text& t) { return TextTestAccess::Rep(t) == TextTestAccess::EmptyRep(); }

TEST(TextTest, EmptyTextsShareOneRepresentation) {
  const int before = TextTestAccess::EmptyRep()->refs;
  {
    Text a;
    Text b(nullptr);
    EXPECT_TRUE(SharesEmpty(a));
    EXPECT_TRUE(SharesEmpty(b));
    EXPECT_EQ(a.Length(), 0);
    EXPECT_STREQ(b.Chars(), "");
    EXPECT_EQ(TextTestAccess::EmptyRep()->refs, before + 2);
  }
  EXPECT_EQ(TextTestAccess::EmptyRep()->refs, before);
}

TEST(TextTest, ConstructionFromCharactersReservesLengthPlusTwo) {
  Text t("abc");
  EXPECT_EQ(Rep(t).capacity, 5);
  EXPECT_EQ(Rep(t).length, 3);
  EXPECT_EQ(Rep(t).refs, 1);
  EXPECT_STREQ(t.Chars(), "abc");
}

TEST(TextTest, GrowthDoublesOrTakesWhatIsNeeded) {
  struct Case {
    const char* label;
    int appended;
    int capacity_after;
  } cases[] = {
      {"one more character doubles", 1, 20},
      {"thirty more take n + 2", 30, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Text exact("12345678");  // capacity 10, length 8
    exact.Append("9", 1);    // fits: capacity stays 10, length 9
    ASSERT_EQ(Rep(exact).capacity, 10);
    ASSERT_EQ(exact.Length(), 9);
    exact.Append(std::string(static_cast<size_t>(c.appended), 'x').c_str(), c.appended);
    EXPECT_EQ(Rep(exact).capacity, c.capacity_after);
    EXPECT_EQ(exact.Length(), 9 + c.appended);
  }
}

TEST(TextTest, AssignmentsThatChangeNothing) {
  Text a("same");
  const TextRep* rep = TextTestAccess::Rep(a);
  Text& alias = a;  // self-assignment through a reference, as generic code does it
  a = alias;
  EXPECT_EQ(TextTestAccess::Rep(a), rep);
  Text b(a);
  b = a;
  EXPECT_EQ(Rep(a).refs, 2);
  a = a.Chars();
  EXPECT_EQ(TextTestAccess::Rep(a), rep);
  EXPECT_STREQ(a.Chars(), "same");
}

TEST(TextTest, CopyOnWriteLeavesTheOtherHolderAlone) {
  Text a("base");
  Text b;
  b = a;
  EXPECT_EQ(TextTestAccess::Rep(a), TextTestAccess::Rep(b));
  EXPECT_EQ(Rep(a).refs, 2);
  b += Text("x");
  EXPECT_STREQ(a.Chars(), "base");
  EXPECT_STREQ(b.Chars(), "basex");
  EXPECT_NE(TextTestAccess::Rep(a), TextTestAccess::Rep(b));
  EXPECT_EQ(Rep(a).refs, 1);
}

TEST(TextTest, EmptyingKeepsAnUnsharedBuffer) {
  for (const char* emptied : {static_cast<const char*>(nullptr), ""}) {
    Text t("0123456789");
    const int capacity = Rep(t).capacity;
    t = emptied;
    EXPECT_STREQ(t.Chars(), "");
    EXPECT_EQ(Rep(t).capacity, capacity);
    EXPECT_EQ(Rep(t).length, 0);
  }
}

TEST(TextTest, EmptyOnASharedTextDropsOnlyThisHolder) {
  Text a("shared");
  Text b(a);
  b.Empty();
  EXPECT_TRUE(SharesEmpty(b));
  EXPECT_STREQ(a.Chars(), "shared");
  EXPECT_EQ(Rep(a).refs, 1);

  Text c("alone");
  const TextRep* rep = TextTestAccess::Rep(c);
  c.Empty();
  EXPECT_EQ(TextTestAccess::Rep(c), rep);
  EXPECT_EQ(c.Length(), 0);
}

TEST(TextTest, FormatFirstTriesOneHundredTwentyEightBytes) {
  for (int n : {0, 127, 128, 1000}) {
    SCOPED_TRACE(n);
    Text t("old");
    const std::string expected(static_cast<size_t>(n), 'q');
    ASSERT_TRUE(t.Format("%s", expected.c_str()));
    EXPECT_EQ(t.Chars(), expected);
    EXPECT_EQ(t.Length(), n);
  }
  Text t;
  ASSERT_TRUE(t.Format("%d-%s-%x", -5, "mid", 255u));
  EXPECT_STREQ(t.Chars(), "-5-mid-ff");
}

TEST(TextTest, GetBufferMeasuresAgain) {
  Text a("abcdef");
  Text shared(a);
  char* chars = a.GetBuffer();
  EXPECT_STREQ(shared.Chars(), "abcdef");  // GetBuffer detached first
  EXPECT_EQ(Rep(a).length, -1);
  chars[2] = '\0';
  EXPECT_EQ(a.Length(), 2);
  EXPECT_EQ(Rep(a).length, 2);
}

TEST(TextTest, AppendingFromItselfIsSafe) {
  Text t("abc");
  t += t;
  EXPECT_STREQ(t.Chars(), "abcabc");
  t.Append(t.Chars() + 1, 3);
  EXPECT_STREQ(t.Chars(), "abcabcbca");
  t = t.Chars() + 3;
  EXPECT_STREQ(t.Chars(), "abcbca");
}

TEST(TextTest, ConcatenationOperator) {
  Text right("world");
  Text joined = "hello " + right;
  EXPECT_STREQ(joined.Chars(), "hello world");
  EXPECT_STREQ((static_cast<const char*>(nullptr) + right).Chars(), "world");
}

}  // namespace
