// The registry files a detector reads, and when to read them again.
//
// GetProxy calls Refresh at the start of every detection, so the check for
// changed files must be cheap: one stat per file, compared with what the last
// read saw (device, inode, size, times of change). Only a change reads all the
// files again, since a later file may override or delete what an earlier one
// set.
#include "waypost/platform/reg_file_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "waypost/platform/environment.h"
#include "waypost/platform/reg_file_parser.h"
#include "waypost/platform/registry_tree.h"

namespace waypost {
namespace {

// Far above any real registry (a busy Wine prefix's system.reg is tens of
// megabytes); guards memory against a path that names something else.
constexpr off_t kMaxFileBytes = off_t{256} << 20;

// What identifies the content of a file without reading it.
struct FileStamp {
  int error{0};  // errno of a failed stat, 0 when the file was there
  dev_t device{0};
  ino_t inode{0};
  off_t size{0};
  timespec modified{};
  timespec changed{};

  static FileStamp Of(const struct stat& st) {
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
  }
  static FileStamp Missing(int error) {
    FileStamp stamp;
    stamp.error = error;
    return stamp;
  }
  bool operator==(const FileStamp& o) const {
    return error == o.error && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileStamp StampOfPath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return FileStamp::Missing(errno);
  return FileStamp::Of(st);
}

// The name a problem line gives a file: its base name, with control
// characters shown as '?' so that a strange name cannot upset a terminal.
std::string DisplayName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) name = path;
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return name;
}

std::string ErrorText(int error) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  return strerror_r(error, buf, sizeof buf);
}

// The whole content of a regular file, with its stamp; problems for a file
// that is missing, not a regular file (a directory, a FIFO: opened without
// waiting for a writer) or too large.
std::optional<std::string> ReadWholeFile(const std::string& path, const std::string& name, FileStamp* stamp,
                                         std::vector<std::string>& problems) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    // Stamped as Refresh will see it, so an unreadable file is not read (and
    // reported) again until it changes.
    *stamp = StampOfPath(path);
    problems.push_back("Registry: cannot read " + name + ": " + ErrorText(error));
    return std::nullopt;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    *stamp = FileStamp::Missing(error);
    problems.push_back("Registry: cannot read " + name + ": " + ErrorText(error));
    close(fd);
    return std::nullopt;
  }
  *stamp = FileStamp::Of(st);
  if (!S_ISREG(st.st_mode)) {
    problems.push_back("Registry: " + name + " is not a regular file");
    close(fd);
    return std::nullopt;
  }
  if (st.st_size > kMaxFileBytes) {
    problems.push_back("Registry: " + name + " is too large (" + std::to_string(st.st_size) + " bytes; files up to " +
                       std::to_string(kMaxFileBytes) + " bytes are read)");
    close(fd);
    return std::nullopt;
  }
  std::string content;
  content.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  for (;;) {
    // The file may have grown since fstat: read on to its end, within the limit.
    if (have == content.size()) {
      if (content.size() >= static_cast<size_t>(kMaxFileBytes)) break;
      content.resize(content.size() + 4096);
    }
    const ssize_t n = read(fd, content.data() + have, content.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      problems.push_back("Registry: cannot read " + name + ": " + ErrorText(error));
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  content.resize(have);
  return content;
}

}  // namespace

class RegFileRegistry::Impl {
 public:
  explicit Impl(std::vector<RegistryFile> files) : m_files(std::move(files)), m_stamps(m_files.size()) {}

  // Reads every file afresh; its problems wait for the next Refresh.
  void Load() {
    m_tree.Clear();
    m_pending.clear();
    for (size_t i = 0; i < m_files.size(); ++i) {
      const RegistryFile& file = m_files[i];
      const std::string name = DisplayName(file.path);
      const std::optional<std::string> content = ReadWholeFile(file.path, name, &m_stamps[i], m_pending);
      if (!content) continue;
      for (std::string& problem : ParseRegistryFile(*content, name, file.mount, m_tree)) {
        m_pending.push_back(std::move(problem));
      }
    }
  }

  bool Changed() const {
    for (size_t i = 0; i < m_files.size(); ++i) {
      if (!(StampOfPath(m_files[i].path) == m_stamps[i])) return true;
    }
    return false;
  }

  std::vector<RegistryFile> m_files;
  std::vector<FileStamp> m_stamps;
  RegistryTree m_tree;
  std::vector<std::string> m_pending;
};

RegFileRegistry::RegFileRegistry(std::vector<RegistryFile> files) : m_impl(std::make_unique<Impl>(std::move(files))) {
  m_impl->Load();
}

RegFileRegistry::~RegFileRegistry() = default;

std::vector<RegistryFile> RegFileRegistry::FilesFromList(std::string_view list) {
  std::vector<RegistryFile> files;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    RegistryFile file;
    const size_t equals = entry.find('=');
    std::optional<RegistryRoot> root;
    if (equals != std::string_view::npos) root = ParseRootName(entry.substr(0, equals));
    if (root) {
      file.mount = root;
      file.path.assign(entry.substr(equals + 1));
    } else {
      // No root before an '=': the '=' belongs to the file's name.
      file.path.assign(entry);
    }
    if (!file.path.empty()) files.push_back(std::move(file));
  }
  return files;
}

std::unique_ptr<RegistrySource> RegFileRegistry::FromEnvironment(const Environment& env) {
  if (const std::optional<std::string> list = env.Get("WAYPOST_REGISTRY")) {
    return std::make_unique<RegFileRegistry>(FilesFromList(*list));
  }
  std::string prefix = env.Get("WINEPREFIX").value_or("");
  if (prefix.empty()) {
    const std::string home = env.Get("HOME").value_or("");
    if (!home.empty()) prefix = home + "/.wine";
  }
  std::vector<RegistryFile> files;
  if (!prefix.empty()) {
    struct Hive {
      const char* name;
      RegistryRoot root;
    };
    for (const Hive& hive :
         {Hive{"system.reg", RegistryRoot::kLocalMachine}, Hive{"user.reg", RegistryRoot::kCurrentUser}}) {
      const std::string path = prefix + "/" + hive.name;
      struct stat st {};
      if (stat(path.c_str(), &st) == 0) files.push_back(RegistryFile{path, hive.root});
    }
  }
  return std::make_unique<RegFileRegistry>(std::move(files));
}

std::optional<RegistryValue> RegFileRegistry::Read(RegistryRoot root, std::string_view key, const char* name) const {
  return m_impl->m_tree.Read(root, key, name);
}

bool RegFileRegistry::HasKey(RegistryRoot root, std::string_view key) const { return m_impl->m_tree.HasKey(root, key); }

std::vector<std::string> RegFileRegistry::Refresh() {
  if (m_impl->Changed()) m_impl->Load();
  std::vector<std::string> problems;
  problems.swap(m_impl->m_pending);
  return problems;
}

}  // namespace waypost
