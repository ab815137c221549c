// The password prompt on a real terminal: a signal while echo is off must
// leave the terminal as it found it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "waypost/testing/temp_dir.h"

namespace {

// Waits (bounded) until the terminal behind `master` has echo off.
bool WaitForEchoOff(int master) {
  for (int i = 0; i < 500; ++i) {
    termios t{};
    if (tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) == 0) return true;
    usleep(10 * 1000);
  }
  return false;
}

int WaitBounded(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    usleep(10 * 1000);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return -1;
}

// Whether `folder` holds nothing.
bool IsEmptyFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  int entries = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++entries;
  }
  closedir(dir);
  return entries == 0;
}

TEST(PasswordPromptTest, SignalsRestoreEcho) {
  const waypost::testing::TempDir dir;
  const std::string& tmp = dir.path();
  ASSERT_FALSE(tmp.empty());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0) << errno;
    if (pid == 0) {
      setenv("TMPDIR", tmp.c_str(), 1);
      // Any prompt will do: the connection test never starts.
      execl(WAYPOST_CLI_PATH, "waypost", "test", "--user", "me", "http://127.0.0.1:9/", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(WaitForEchoOff(master));
    ASSERT_EQ(kill(pid, signal), 0);
    const int status = WaitBounded(pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    close(master);
    // The run's own temporary folder went with it.
    EXPECT_TRUE(IsEmptyFolder(tmp));
  }
}

}  // namespace
