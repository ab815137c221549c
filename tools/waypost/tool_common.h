// What the subcommands of the command-line host share.
#ifndef WAYPOST_TOOLS_TOOL_COMMON_H_
#define WAYPOST_TOOLS_TOOL_COMMON_H_

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "waypost/core/proxy_debug_model.h"
#include "waypost/util/terminal_text.h"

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

// Outside text (a URL, a host, a script's answer, a path the user typed) as
// one line for the terminal: every control character escaped.
inline std::string Shown(std::string_view text) { return EscapeControlCharacters(text, LineEnds::kEscape); }

// Why a file the user named cannot be read as input, or "" when it can. It
// must open for reading and not be a folder; unless `streamOk` (a list read
// line by line, where a pipe or FIFO is as good as a file), it must also be a
// regular file and not empty. A FIFO is opened without waiting for a writer.
std::string InputFileProblem(const std::string& path, bool streamOk);

// Why a folder the user named cannot be read, or "" when it can.
std::string InputFolderProblem(const std::string& path);

// Prints "waypost <command>: <path>: <problem>" to standard error; returns
// kExitUsage: the command as typed cannot run.
int InputError(const std::string& command, const std::string& path, const std::string& problem);

// Keeps the library's diagnostics of the current call without printing them,
// for --json -v to show. Only the latest lines are kept. Nothing here reads
// them: what decided and why a call failed come from the library's
// structured result (CWaypost::Detect, LastFailureReason).
class DiagnosticCapture : public ProxyDebugModel {
 public:
  // Forgets what earlier calls wrote.
  void Clear() {
    m_output.clear();
    m_dropped = false;
  }
  // The kept lines, for --json; the first says so when older ones were dropped.
  std::vector<std::string> Lines() const;

 protected:
  void OnOutputAppended() override;

 private:
  bool m_dropped{false};
};

// Writes `object` as one line of JSON on standard output. The text is ASCII
// only (other characters as \uXXXX, bytes that are not UTF-8 as U+FFFD), so it
// is valid for every reader and cannot drive a terminal.
void PrintJsonLine(const nlohmann::ordered_json& object);

// Flushes standard output after one answer of a list, so that a reader of
// a pipe has it at once; a write error's reason is kept for
// FinishStandardOutput.
void FlushAnswer();

// Flushes and closes standard output and reports a write error ("No space
// left on device" for a full disk, a closed pipe): an answer that did not
// reach its reader is a failure. Returns `exitCode`, or kExitError when
// writing failed.
int FinishStandardOutput(int exitCode);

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
