#include "waypost/util/vec.h"

#include <gtest/gtest.h>

#include <string>

#include "waypost/core/proxy_def.h"

namespace {

TEST(VecTest, AddDoublesTheCapacity) {
  Vec<ProxyDefStruct> list;
  EXPECT_EQ(list.data, nullptr);
  int seen[5];
  for (int i = 0; i < 5; ++i) {
    ProxyDefStruct entry;
    entry.host = "p" + std::to_string(i);
    entry.port = 3128 + i;
    list.Add(entry);
    seen[i] = list.capacity;
  }
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 2);
  EXPECT_EQ(seen[2], 4);
  EXPECT_EQ(seen[3], 4);
  EXPECT_EQ(seen[4], 8);
  ASSERT_EQ(list.count, 5);
  EXPECT_EQ(list.data[4].host, "p4");
  EXPECT_EQ(list.data[0].port, 3128);
}

TEST(VecTest, AtGrowsWithDefaults) {
  Vec<ProxyDefStruct> list;
  EXPECT_EQ(list.At(-3), 0);  // negative is taken as 0
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.At(3), 3);
  EXPECT_EQ(list.count, 4);
  for (int i = 0; i < list.count; ++i) {
    EXPECT_EQ(list.data[i].host, "");
    EXPECT_EQ(list.data[i].port, 80);
  }
  EXPECT_EQ(list.At(1), 1);
  EXPECT_EQ(list.count, 4);

  Vec<char*> pointers;
  pointers.At(2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pointers.data[i], nullptr);
}

TEST(VecTest, AddOfAnOwnElementSurvivesGrowth) {
  Vec<ProxyDefStruct> list;
  ProxyDefStruct entry;
  entry.host = std::string(100, 'h');  // on the heap, so a dangling copy shows
  list.Add(entry);
  for (int i = 0; i < 6; ++i) list.Add(list.data[0]);  // grows at 1, 2, 4
  ASSERT_EQ(list.count, 7);
  for (int i = 0; i < list.count; ++i) EXPECT_EQ(list.data[i].host, entry.host);
}

TEST(VecTest, ReallocateKeepsOnlyWhatFits) {
  struct Case {
    int capacity;
    bool copy;
    int count_after;
  } const kCases[] = {
      {8, true, 3},
      {2, true, 2},  // the third element is dropped, not written past the end
      {0, true, 0},
      {8, false, 0},  // without copying nothing is kept
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.capacity) + (c.copy ? " copy" : " no copy"));
    Vec<ProxyDefStruct> list;
    for (int i = 0; i < 3; ++i) {
      ProxyDefStruct entry;
      entry.host = "p" + std::to_string(i);
      list.Add(entry);
    }
    list.Reallocate(c.capacity, c.copy);
    EXPECT_EQ(list.capacity, c.capacity);
    ASSERT_EQ(list.count, c.count_after);
    for (int i = 0; i < list.count; ++i) EXPECT_EQ(list.data[i].host, "p" + std::to_string(i));
    list.Add(ProxyDefStruct());  // still usable
    EXPECT_EQ(list.count, c.count_after + 1);
  }
}

}  // namespace
