#include "tool_common.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace waypost::tool {
namespace {

bool HasPrelude(const std::string& root) { return access((root + "/etc/proxy-prelude.js").c_str(), R_OK) == 0; }

std::string ExecutableDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The terminal's settings while echo is off at the password prompt, for the
// signal handler: Ctrl-C there must not leave the shell without echo.
termios g_savedTerminal{};
volatile sig_atomic_t g_echoOff = 0;
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct sigaction g_previousActions[std::size(kPromptSignals)] = {};

void RestoreTerminalAndDie(int signal) {
  if (g_echoOff != 0) (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  // Hand the signal on to what was there before (the run's clean-up, or
  // the default: die of the same signal, so the parent sees what happened).
  for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
    if (kPromptSignals[i] != signal) continue;
    struct sigaction next = g_previousActions[i];
    if (next.sa_handler == SIG_IGN) next.sa_handler = SIG_DFL;
    (void)sigaction(signal, &next, nullptr);
  }
  (void)raise(signal);
}

// Diagnostics kept for --json: enough for a call's steps,
// never a script's whole flood of alerts.
constexpr size_t kMaxCapturedBytes = 1024 * 1024;

}  // namespace

std::string InputFileProblem(const std::string& path, bool streamOk) {
  if (path.empty()) return "the name is empty";
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  const int statResult = fstat(fd, &st);
  const int statError = errno;
  close(fd);
  if (statResult != 0) return std::strerror(statError);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (streamOk) return {};
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_size == 0) return "the file is empty";
  return {};
}

std::string InputFolderProblem(const std::string& path) {
  if (path.empty()) return "the name is empty";
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return std::strerror(errno);
  closedir(dir);
  return {};
}

int InputError(const std::string& command, const std::string& path, const std::string& problem) {
  std::fprintf(stderr, "waypost %s: %s: %s\n", command.c_str(), Shown(path).c_str(), problem.c_str());
  return kExitUsage;
}

void DiagnosticCapture::OnOutputAppended() {
  if (m_output.size() <= kMaxCapturedBytes) return;
  // Keep the newer half, from a line's start.
  size_t cut = m_output.find("\r\n", m_output.size() - kMaxCapturedBytes / 2);
  cut = cut == std::string::npos ? m_output.size() : cut + 2;
  m_output.erase(0, cut);
  m_dropped = true;
}

std::vector<std::string> DiagnosticCapture::Lines() const {
  std::vector<std::string> lines;
  if (m_dropped) lines.emplace_back("(earlier diagnostics dropped)");
  for (size_t at = 0; at < m_output.size();) {
    size_t end = m_output.find("\r\n", at);
    if (end == std::string::npos) end = m_output.size();
    lines.push_back(m_output.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

void PrintJsonLine(const nlohmann::ordered_json& object) {
  const std::string text = object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

namespace {
// The reason of the first failed FlushAnswer, for FinishStandardOutput.
int g_first_flush_error = 0;
}  // namespace

void FlushAnswer() {
  errno = 0;
  if (std::fflush(stdout) != 0 && g_first_flush_error == 0) g_first_flush_error = errno;
}

int FinishStandardOutput(int exitCode) {
  // A write that failed earlier leaves the error flag; the flush and the
  // close report what is still buffered.
  const bool failedBefore = std::ferror(stdout) != 0;
  int error = g_first_flush_error;
  errno = 0;
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (std::fclose(stdout) != 0 && error == 0) error = errno;
  if (!failedBefore && error == 0) return exitCode;
  if (error != 0) {
    std::fprintf(stderr, "waypost: cannot write standard output: %s\n", std::strerror(error));
  } else {
    std::fputs("waypost: cannot write standard output\n", stderr);
  }
  return kExitError;
}

int UsageError(const std::string& command, const std::string& message) {
  // The message may quote an argument: no control character of it reaches
  // the terminal.
  std::fprintf(stderr, "waypost %s: %s\nTry 'waypost %s --help' for more information.\n", command.c_str(),
               Shown(message).c_str(), command.c_str());
  return kExitUsage;
}

void SetQuorinInstallIfUnset() {
  if (std::getenv("QUORIN_INSTALL") != nullptr) return;
  // Installed: <prefix>/bin/waypost with the prelude in <prefix>/share/waypost.
  const std::string installed = ExecutableDir() + "/../" WAYPOST_INSTALL_DATA_SUBDIR;
  if (HasPrelude(installed)) {
    setenv("QUORIN_INSTALL", installed.c_str(), 1);
    return;
  }
  if (HasPrelude(WAYPOST_BUILD_PRELUDE_ROOT)) setenv("QUORIN_INSTALL", WAYPOST_BUILD_PRELUDE_ROOT, 1);
}

std::string ReadSecretLine() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadPassword(const std::string& prompt) {
  // The password stays in memory until the command ends: no core dump or
  // tracer may read it from here on.
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    g_savedTerminal = saved;
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
      (void)sigaction(kPromptSignals[i], &restore, &g_previousActions[i]);
    }
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_echoOff = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string password = ReadSecretLine();
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    g_echoOff = 0;
    for (size_t i = 0; i < std::size(kPromptSignals); ++i)
      (void)sigaction(kPromptSignals[i], &g_previousActions[i], nullptr);
    std::fputc('\n', stderr);
  }
  return password;
}

}  // namespace waypost::tool
