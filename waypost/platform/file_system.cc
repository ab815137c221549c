// The local file system: plain POSIX calls, reading through one descriptor so
// the size check and the read see the same file.
#include "waypost/platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "waypost/platform/environment.h"

namespace waypost {

namespace {

void SetProblem(std::string* problem, std::string text) {
  if (problem != nullptr) *problem = std::move(text);
}

}  // namespace

std::optional<std::string> LocalFileSystem::ReadFile(const std::string& path, size_t maxBytes,
                                                     std::string* problem) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetProblem(problem, std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    SetProblem(problem, "not a regular file");
    return std::nullopt;
  }
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    ::close(fd);
    SetProblem(problem, "larger than " + std::to_string(maxBytes) + " bytes");
    return std::nullopt;
  }
  std::string content;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      SetProblem(problem, std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may have grown since fstat: the limit holds for what is read.
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      SetProblem(problem, "larger than " + std::to_string(maxBytes) + " bytes");
      return std::nullopt;
    }
    content.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::vector<std::string> LocalFileSystem::ListFolder(const std::string& path) const {
  std::vector<std::string> names;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  ::closedir(folder);
  std::sort(names.begin(), names.end());
  return names;
}

bool LocalFileSystem::IsFile(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool LocalFileSystem::IsFolder(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string SystemPath(const Environment& env, std::string_view absolute) {
  if (absolute.empty() || absolute.front() != '/') return std::string(absolute);
  std::string root = env.Get("WAYPOST_SYSROOT").value_or("");
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + std::string(absolute);
}

}  // namespace waypost
