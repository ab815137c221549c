// Files and folders as configuration sources read them, behind one small
// interface so a source can be tested on a fake tree, and the one rule for
// machine-wide paths:
//
//   SystemPath(env, "/etc/firefox/policies/policies.json")
//     WAYPOST_SYSROOT unset or empty  -> "/etc/firefox/policies/policies.json"
//     WAYPOST_SYSROOT=/tmp/root       -> "/tmp/root/etc/firefox/policies/policies.json"
//     WAYPOST_SYSROOT=/tmp/root/      -> "/tmp/root/etc/firefox/policies/policies.json"
//
// Per-user paths (HOME, the XDG variables) are never mapped: tests give a
// fake home through the environment instead.
#ifndef WAYPOST_PLATFORM_FILE_SYSTEM_H_
#define WAYPOST_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace waypost {

class Environment;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole content of a regular file of at most `maxBytes` bytes. nullopt
  // when the file is missing, unreadable, not a regular file or larger; then
  // `problem` (when non-null) says which, in a few words ("no such file",
  // "larger than 1048576 bytes").
  virtual std::optional<std::string> ReadFile(const std::string& path, size_t maxBytes, std::string* problem) const = 0;

  // The names in a folder ("." and ".." left out), sorted bytewise; empty
  // when the folder is missing or unreadable.
  virtual std::vector<std::string> ListFolder(const std::string& path) const = 0;

  // Whether `path` names a regular file / a folder (symbolic links followed).
  virtual bool IsFile(const std::string& path) const = 0;
  virtual bool IsFolder(const std::string& path) const = 0;
};

// The machine's own files.
class LocalFileSystem : public FileSystem {
 public:
  std::optional<std::string> ReadFile(const std::string& path, size_t maxBytes, std::string* problem) const override;
  std::vector<std::string> ListFolder(const std::string& path) const override;
  bool IsFile(const std::string& path) const override;
  bool IsFolder(const std::string& path) const override;
};

// A machine-wide path ("/etc/...", "/usr/...", "/opt/...") under
// $WAYPOST_SYSROOT when that is set and not empty (see the examples above).
// `absolute` must start with '/'; a relative path is returned unchanged.
std::string SystemPath(const Environment& env, std::string_view absolute);

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_FILE_SYSTEM_H_
