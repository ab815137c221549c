// What the subcommands of the command-line host share.
#ifndef WAYPOST_TOOLS_TOOL_COMMON_H_
#define WAYPOST_TOOLS_TOOL_COMMON_H_

#include <string>
#include <vector>

namespace waypost::tool {

// Exit codes of the command-line contract.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUndetermined = 3;
constexpr int kExitError = 4;

// For a usage error found after parsing: prints "waypost <command>:
// <message>" and where to find the subcommand's help to standard error, as
// the parser does for its own errors; returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

// When QUORIN_INSTALL is unset, points it at the folder that holds our
// prelude: the install prefix's data folder, else the source tree.
void SetQuorinInstallIfUnset();

// Reads standard input up to the first line end (for passwords).
std::string ReadSecretLine();

// The password from standard input; on a terminal, shows `prompt` on
// standard error and turns echo off while the line is typed.
std::string ReadPassword(const std::string& prompt);

}  // namespace waypost::tool

#endif  // WAYPOST_TOOLS_TOOL_COMMON_H_
