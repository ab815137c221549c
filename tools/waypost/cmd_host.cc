// waypost host URL: the library's own split of a URL.
#include <cstdio>

#include "commands.h"
#include "waypost/waypost.h"

namespace waypost::tool {

int RunHost(const Invocation& inv) {
  if (inv.args.size() != 1) return UsageError("host", "expected exactly one URL");
  char host[1024];
  char path[1024];
  int port = 0;
  if (!CWaypost::ExtractHostname(inv.args[0].c_str(), host, 1023, &port, path, 1023)) {
    std::fprintf(stderr, "waypost host: '%s' has no ':'\n", inv.args[0].c_str());
    return kExitError;
  }
  std::printf("host=%s port=%d path=%s\n", host, port, path);
  return kExitOk;
}

}  // namespace waypost::tool
