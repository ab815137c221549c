// Run with libmozjs-decoy.so preloaded (see CMakeLists.txt): a library named
// like a SpiderMonkey, first in the process's list of objects, that is not
// the engine's own.
#include "waypost/pac/engine_presence.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "waypost/pac/allocation_guard.h"

namespace {

using DecoyMalloc = void* (*)(size_t);

TEST(EnginePresenceTest, OwnEngineIsTheOneItsCallsBindTo) {
  const struct link_map* own = waypost::pac::OwnEngineLibrary();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(std::strstr(own->l_name, "libmozjs-102"), nullptr) << own->l_name;
}

// A libmozjs that is not the engine's, loaded before it, is a host's
// SpiderMonkey: the engine must not start beside it.
TEST(EnginePresenceTest, AnotherLibmozjsIsAHostsEngine) {
  ASSERT_NE(dlsym(RTLD_DEFAULT, "decoy_malloc"), nullptr) << "run with libmozjs-decoy.so preloaded";
  EXPECT_TRUE(waypost::pac::OtherEngineInProcess());
}

// The guard patches the engine's own library, found from its link map, and
// leaves the first library of the same name alone: the decoy still gets a
// block above the guard's limit.
TEST(EnginePresenceTest, GuardPatchesTheEnginesOwnLibraryOnly) {
  auto decoy = reinterpret_cast<DecoyMalloc>(dlsym(RTLD_DEFAULT, "decoy_malloc"));
  ASSERT_NE(decoy, nullptr);
  ASSERT_TRUE(waypost::pac::GuardEngineAllocations(waypost::pac::OwnEngineLibrary()));
  void* block = decoy(waypost::pac::kMaxEngineAllocation + 1);
  EXPECT_NE(block, nullptr);
  std::free(block);
  EXPECT_EQ(waypost::pac::RefusedAllocation(), 0u);
}

}  // namespace
