#include <cstdio>

#include "commands.h"

namespace waypost::tool {

int RunPac(const Invocation& inv) {
  (void)inv;
  std::fprintf(stderr, "waypost pac: not available in this build\n");
  return kExitUsage;
}

}  // namespace waypost::tool
