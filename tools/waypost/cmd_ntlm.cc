#include <cstdio>

#include "commands.h"

namespace waypost::tool {

int RunNtlm(const Invocation& inv) {
  (void)inv;
  std::fprintf(stderr, "waypost ntlm: not available in this build\n");
  return kExitUsage;
}

}  // namespace waypost::tool
