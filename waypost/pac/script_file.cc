// See script_file.h. A script URL can come from a downloaded .ins file, so
// the path may name anything: a pipe would block the open or the reads for
// ever, a device such as /dev/zero never ends. Only regular files of sane
// size are read.
#include "waypost/pac/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace waypost::pac {

std::optional<ScriptFileStamp> StampScriptFile(const std::string& path, int* error) {
  *error = 0;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = errno;
    return std::nullopt;
  }
  ScriptFileStamp stamp;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  stamp.mode = st.st_mode & S_IFMT;
  return stamp;
}

std::optional<std::string> ReadScriptFile(const std::string& path, const ScriptFileStamp& stamp, int* error) {
  *error = 0;
  if (S_ISDIR(stamp.mode)) {
    *error = EISDIR;
    return std::nullopt;
  }
  if (!S_ISREG(stamp.mode)) {
    *error = ENOTSUP;
    return std::nullopt;
  }
  if (stamp.size > static_cast<long long>(kMaxScriptBytes)) {
    *error = EFBIG;
    return std::nullopt;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return std::nullopt;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {  // replaced since the stamp
    *error = ENOTSUP;
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kMaxScriptBytes) {  // grew since the stamp
      *error = EFBIG;
      close(fd);
      return std::nullopt;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

std::u16string WidenLatin1(std::string_view bytes) {
  std::u16string wide(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) wide[i] = static_cast<unsigned char>(bytes[i]);
  return wide;
}

}  // namespace waypost::pac
