// inotify watches for a kept script's files. The watch is on the files as
// the paths name them (a symbolic link is followed) and on the folders that
// hold them, for a file renamed over, deleted, made anew, or a link
// replaced.
#include "waypost/pac/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace waypost::pac {
namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileWatch::FileWatch(const std::vector<std::string>& paths, std::chrono::milliseconds recheck)
    : m_recheck(recheck), m_checked(std::chrono::steady_clock::now()) {
  m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) return;
  for (const std::string& path : paths) {
    // A file missing now fails its start anyway; a watch that cannot be set
    // leaves every request to the stamps.
    if (inotify_add_watch(m_fd, path.c_str(), kFileEvents) < 0 ||
        inotify_add_watch(m_fd, FolderOf(path).c_str(), kFolderEvents) < 0) {
      close(m_fd);
      m_fd = -1;
      return;
    }
  }
}

FileWatch::~FileWatch() {
  if (m_fd >= 0) close(m_fd);
}

bool FileWatch::Quiet() {
  if (m_fd < 0) return false;
  // Events are variable-length records; this holds several of the largest.
  alignas(struct inotify_event) char events[4096];
  bool reported = false;
  for (;;) {
    const ssize_t n = read(m_fd, events, sizeof events);
    if (n > 0) {
      reported = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: drained. Anything else leaves the watch unusable.
    if (n < 0 && errno != EAGAIN) {
      close(m_fd);
      m_fd = -1;
      return false;
    }
    break;
  }
  if (reported) return false;
  return std::chrono::steady_clock::now() - m_checked < m_recheck;
}

void FileWatch::Checked() { m_checked = std::chrono::steady_clock::now(); }

}  // namespace waypost::pac
