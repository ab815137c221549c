// Reading a proxy script file: only a regular file of sane size, read whole
// through one descriptor, and text that is not UTF-8 taken as Latin-1. No
// engine types: the engine compiles what this returns.
//
//   /srv/proxy.pac (3 KB, regular)   -> its bytes
//   /tmp (a folder)                  -> error EISDIR
//   a FIFO, /dev/zero                -> error ENOTSUP (never opened for reading)
//   a 20 MB file                     -> error EFBIG
//   missing                          -> error ENOENT
#ifndef WAYPOST_PAC_SCRIPT_FILE_H_
#define WAYPOST_PAC_SCRIPT_FILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace waypost::pac {

// The largest script file read. Corporate scripts with thousands of rules
// stay below a megabyte; anything far larger is not a proxy script.
constexpr size_t kMaxScriptBytes = size_t{16} << 20;

// What tells one version of a file from another without reading it.
struct ScriptFileStamp {
  unsigned long long dev = 0, ino = 0;
  long long size = 0, mtime_ns = 0, ctime_ns = 0;
  unsigned mode = 0;  // the file type bits of st_mode

  // Same file, same size, same modification and change times.
  bool SameVersion(const ScriptFileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns;
  }
};

// The stamp of `path` (symbolic links followed); nullopt with `error` set to
// errno when it cannot be examined.
[[nodiscard]] std::optional<ScriptFileStamp> StampScriptFile(const std::string& path, int* error);

// The whole content of `path`, whose stamp is `stamp` (see the table above);
// nullopt with `error` set when it is not a regular file of at most
// kMaxScriptBytes, when it was replaced by something else since the stamp,
// or when the read fails.
[[nodiscard]] std::optional<std::string> ReadScriptFile(const std::string& path, const ScriptFileStamp& stamp,
                                                        int* error);

// Bytes read as Latin-1: each byte becomes the UTF-16 unit of the same value,
// as the classic engine read script files, so an old script with accented
// comments runs.
//   "caf\xe9" -> u"caf\u00e9"
std::u16string WidenLatin1(std::string_view bytes);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_SCRIPT_FILE_H_
