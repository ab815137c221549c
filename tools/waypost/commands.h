// The subcommands of the command-line host.
//
// Each subcommand lives in its own cmd_<name>.cc and gives the command line
// one function, Add<Name>, that declares the subcommand, its options and its
// help on the CLI11 tree and returns what runs it. To add a subcommand:
//   1. write cmd_<name>.cc with `Subcommand Add<Name>(CLI::App& parent,
//      GlobalOptions& global)`: options are bound to a struct held by the
//      returned `run` function, which returns the exit code;
//   2. declare it below and add it to kSubcommands in cli.cc (the order is the
//      order of --help and of the manual page);
//   3. add the file to waypost_cli_commands in CMakeLists.txt, and add a row
//      for its usage errors to cli_test.sh.
// An option of an existing subcommand is one more add_option/add_flag line in
// its Add function; --help, the manual page and the shell completions follow
// from the tree by themselves.
#ifndef WAYPOST_TOOLS_COMMANDS_H_
#define WAYPOST_TOOLS_COMMANDS_H_

#include <functional>

#include "tool_common.h"

namespace CLI {
class App;
}

namespace waypost::tool {

// Options every subcommand accepts, before or after its name.
struct GlobalOptions {
  bool verbose{false};  // -v: the detector's diagnostics on standard error
};

struct Subcommand {
  CLI::App* app{nullptr};    // the subcommand's node in the tree
  std::function<int()> run;  // runs it after a successful parse; the exit code
};

Subcommand AddDetect(CLI::App& parent, GlobalOptions& global);
Subcommand AddSources(CLI::App& parent, GlobalOptions& global);
Subcommand AddPac(CLI::App& parent, GlobalOptions& global);
Subcommand AddHost(CLI::App& parent, GlobalOptions& global);
Subcommand AddNtlm(CLI::App& parent, GlobalOptions& global);
Subcommand AddTest(CLI::App& parent, GlobalOptions& global);

// Adds -v/--verbose to `app`, bound to `global.verbose`, so that it is taken
// after the subcommand's name too and shows in the subcommand's help.
void AddVerboseFlag(CLI::App& app, GlobalOptions& global);

// Adds --json: one JSON object per answer on standard output (the shapes are
// in the README; with -v the diagnostics go into the object, not to stderr).
void AddJsonFlag(CLI::App& app, bool& json);

}  // namespace waypost::tool

#endif  // WAYPOST_TOOLS_COMMANDS_H_
