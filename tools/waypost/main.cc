// waypost: the command-line host; see cli.cc.
//
// The library keeps a private copy of a downloaded script in $TMPDIR for as
// long as its detector lives. So that no copy outlives the run, the library's
// temporary files go into a folder of this run, which is emptied and removed
// at exit and on the signals that end a run from the terminal.
//
// A run ends with _exit once its output is written: the exit handlers would
// only tear down what the process's end frees anyway, and the script
// engine's part of that (its context, a last collection on threads started
// for it, its shut-down) was a tenth of a one-URL run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli.h"

// Present only with the leak checker, which checks at a normal exit.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

int g_runFolderFd = -1;
std::string g_runFolder;
const char* g_runFolderPath = nullptr;  // g_runFolder's text, for the handler

// Removes what `fd` holds, one level of folders deep (the downloader's
// temporary cache folder). Async-signal-safe: raw directory reads, openat,
// unlinkat and close only; a bounded number of passes.
void EmptyFolder(int fd, int depth) {
  char buffer[4096];
  for (int pass = 0; pass < 16; ++pass) {
    bool removed = false;
    (void)lseek(fd, 0, SEEK_SET);
    for (;;) {
      const ssize_t n = getdents64(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t offset = 0; offset < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (entry->d_type == DT_DIR) {
          if (depth > 0) {
            const int inner = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
              EmptyFolder(inner, depth - 1);
              (void)close(inner);
            }
          }
          if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
        } else if (unlinkat(fd, name, 0) == 0) {
          removed = true;
        }
      }
    }
    if (!removed) break;
  }
}

void RemoveRunFolder() {
  if (g_runFolderFd < 0) return;
  EmptyFolder(g_runFolderFd, 1);
  (void)rmdir(g_runFolderPath);
}

void RemoveRunFolderAndDie(int signal) {
  RemoveRunFolder();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)sigaction(signal, &fallback, nullptr);
  (void)raise(signal);
}

void MakeRunFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/waypost-run-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;  // the library's own default then
  const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    (void)rmdir(pattern.c_str());
    return;
  }
  g_runFolder = pattern;
  g_runFolderPath = g_runFolder.c_str();
  g_runFolderFd = fd;
  setenv("TMPDIR", g_runFolderPath, 1);
  // Registered before any static object of the run is made, so it runs after
  // their destructors (the downloader's temporary cache folder among them).
  std::atexit(RemoveRunFolder);
  struct sigaction remove {};
  remove.sa_handler = RemoveRunFolderAndDie;
  sigemptyset(&remove.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction previous {};
    // A signal the caller chose to ignore stays ignored.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    (void)sigaction(signal, &remove, nullptr);
  }
}

// A descriptor among 0, 1 and 2 that the caller left closed would be taken
// by the next file this run opens (the run folder, a script), and reading
// "standard input" or writing an answer would then reach that file. Each
// closed one is opened on /dev/null first, as a shell would leave them.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // The lowest free descriptor is this one; anything else means the
    // descriptors are not as the loop sees them, and there is nothing safe
    // left to do.
    if (opened != fd) _exit(127);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // A reader that goes away (`waypost pac --urls ... | head -1`) must end the
  // run as a write error, not kill it: only a normal exit lets the detector
  // remove its private copy of a downloaded script.
  std::signal(SIGPIPE, SIG_IGN);
  MakeRunFolder();
  waypost::tool::CommandLine commandLine(argc, argv);
  const int code = commandLine.Main(argc, argv);
  if (__lsan_do_leak_check != nullptr) return code;
  // Standard output is closed and checked by now (FinishStandardOutput).
  std::fflush(stderr);
  RemoveRunFolder();
  _exit(code);
}
