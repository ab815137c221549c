#include "tool_common.h"

#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>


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

void RestoreTerminalAndDie(int signal) {
  if (g_echoOff != 0) (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  // Die of the same signal, so the parent sees what happened.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)sigaction(signal, &fallback, nullptr);
  (void)raise(signal);
}

}  // namespace

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "waypost %s: %s\nTry 'waypost %s --help' for more information.\n", command.c_str(),
               message.c_str(), command.c_str());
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
  struct sigaction previous[std::size(kPromptSignals)] = {};
  if (terminal) {
    g_savedTerminal = saved;
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) (void)sigaction(kPromptSignals[i], &restore, &previous[i]);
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
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) (void)sigaction(kPromptSignals[i], &previous[i], nullptr);
    std::fputc('\n', stderr);
  }
  return password;
}

}  // namespace waypost::tool
