// waypost: the command-line host; see cli.cc.
#include <csignal>

#include "cli.h"

int main(int argc, char** argv) {
  // A reader that goes away (`waypost pac --urls ... | head -1`) must end the
  // run as a write error, not kill it: only a normal exit lets the detector
  // remove its private copy of a downloaded script.
  std::signal(SIGPIPE, SIG_IGN);
  waypost::tool::CommandLine commandLine;
  return commandLine.Main(argc, argv);
}
