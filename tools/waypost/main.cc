// waypost: the command-line host; see cli.cc.
#include "cli.h"

int main(int argc, char** argv) {
  waypost::tool::CommandLine commandLine;
  return commandLine.Main(argc, argv);
}
