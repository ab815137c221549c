// The wait after a network change as a table of lookups on a fake clock, and
// the kernel's events in a network namespace of the test's own.
#include "waypost/platform/network_changes.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace waypost {
namespace {

TEST(NetworkChangesTest, DropsTwoSecondsAfterTheLastEvents) {
  struct Look {
    int64_t at_ms;
    bool events;
    bool drops;
  };
  struct Row {
    const char* what;
    std::vector<Look> looks;
  } rows[] = {
      {"no events, no drop", {{0, false, false}, {5000, false, false}}},
      {"steady lookups: 2 s after the change",
       {{0, false, false},
        {500, true, false},
        {1000, false, false},
        {2000, false, false},
        {2500, false, true},
        {3000, false, false}}},
      {"a burst: 2 s after its last events",
       {{0, false, false},
        {200, true, false},
        {400, true, false},
        {1000, true, false},
        {2900, false, false},
        {3000, false, true}}},
      {"events found after a long pause: at once, they may be old",
       {{0, false, false}, {60000, true, true}, {60100, false, false}}},
      {"a long pause, then the burst goes on: once now, once after it",
       {{0, false, false}, {60000, true, true}, {60500, true, false}, {62500, false, true}}},
      {"the very first look has nothing before it: waits",
       {{1000, true, false}, {2500, false, false}, {3000, false, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    NetworkChangeDebounce debounce;
    for (const Look& look : row.looks) {
      SCOPED_TRACE(look.at_ms);
      EXPECT_EQ(debounce.Update(look.events, look.at_ms), look.drops);
    }
    EXPECT_FALSE(debounce.Pending());
  }
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A namespace of this process's own, where links and addresses may be made
// freely; false (with the reason) where the system refuses one.
bool EnterOwnNetwork(std::string& why) {
  if (unshare(CLONE_NEWNET) != 0) {
    // Not root: a user namespace gives the rights inside it.
    const int first = errno;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      why =
          std::string("unshare refused: ") + std::strerror(first) + ", with a user namespace: " + std::strerror(errno);
      return false;
    }
  }
  if (Shell("ip link set lo up") != 0) {
    why = "no usable ip command";
    return false;
  }
  return true;
}

TEST(NetworkChangesTest, NetlinkSeesAnAddressAddedToAVeth) {
  std::string why;
  if (!EnterOwnNetwork(why)) GTEST_SKIP() << why;
  ASSERT_EQ(Shell("ip link add v0 type veth peer name v1"), 0);
  ASSERT_EQ(Shell("ip link set v0 up") | Shell("ip link set v1 up"), 0);
  std::unique_ptr<NetworkEvents> events = OpenNetlinkEvents(why);
  ASSERT_NE(events, nullptr) << why;
  // Whatever the links' coming up still sends, then quiet.
  usleep(300 * 1000);
  (void)events->Drain();
  EXPECT_FALSE(events->Drain());
  ASSERT_EQ(Shell("ip addr add 192.0.2.55/24 dev v0"), 0);
  EXPECT_TRUE(events->Drain());
  EXPECT_FALSE(events->Drain());
  ASSERT_EQ(Shell("ip route add default via 192.0.2.1 dev v0"), 0);
  EXPECT_TRUE(events->Drain());
  ASSERT_EQ(Shell("ip addr del 192.0.2.55/24 dev v0"), 0);
  EXPECT_TRUE(events->Drain());
}

}  // namespace
}  // namespace waypost
