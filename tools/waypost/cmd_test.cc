#include <cstdio>

#include "commands.h"

namespace waypost::tool {

int RunTest(const Invocation& inv) {
  (void)inv;
  std::fprintf(stderr, "waypost test: not available in this build\n");
  return kExitUsage;
}

}  // namespace waypost::tool
