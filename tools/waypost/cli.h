// The command line's tree of subcommands and options, built in one place:
// waypost's --help, its parsing and its manual page all come from it.
#ifndef WAYPOST_TOOLS_CLI_H_
#define WAYPOST_TOOLS_CLI_H_

#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace CLI {
class App;
}

namespace waypost::tool {

// "waypost 0.1.0" and the engine's version line, as --version prints them.
std::string VersionText();

class CommandLine {
 public:
  // Every subcommand (for the manual page and the completions).
  CommandLine();
  // For a run with these arguments: only the subcommand they name, when they
  // name one.
  CommandLine(int argc, char** argv);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Parses the arguments and runs the chosen subcommand; the exit code. A
  // failure to write standard output fails the run (exit 4).
  int Main(int argc, char** argv);

  // The tree, for the manual page and the completions.
  const CLI::App& App() const { return *m_app; }

 private:
  int Run(int argc, char** argv);

  std::unique_ptr<CLI::App> m_app;
  GlobalOptions m_global;
  std::vector<Subcommand> m_subcommands;
};

}  // namespace waypost::tool

#endif  // WAYPOST_TOOLS_CLI_H_
