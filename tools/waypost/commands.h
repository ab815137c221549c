// The subcommands of the command-line host; each returns the process exit code.
#ifndef WAYPOST_TOOLS_COMMANDS_H_
#define WAYPOST_TOOLS_COMMANDS_H_

#include "tool_common.h"

namespace waypost::tool {

struct Command {
  const char* name;
  const char* usage;    // one line, after "waypost "
  const char* summary;  // one line for --help
  int (*run)(const Invocation&);
};

int RunDetect(const Invocation& inv);
int RunHost(const Invocation& inv);
int RunPac(const Invocation& inv);
int RunNtlm(const Invocation& inv);
int RunTest(const Invocation& inv);

// The table of subcommands, ending with a null name.
extern const Command kCommands[];

// The command's row, or null.
const Command* FindCommand(const std::string& name);

}  // namespace waypost::tool

#endif  // WAYPOST_TOOLS_COMMANDS_H_
