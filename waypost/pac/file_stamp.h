// What a script file looked like when it was read, to tell later whether it
// changed without reading it again.
//
// Device, inode, size and the change and modification times tell almost
// every change. They cannot tell a rewrite of the same size within one tick
// of the file system's clock (4 ms on kernels before 6.13, coarser on some
// file systems): both versions carry the same times. So a stamp taken less
// than kRacyNs after the file's last change keeps the content it was given
// and compares content instead, until a check made later than that proves
// the times can be trusted.
//
//   FileStamp stamp = FileStamp::Take(before, text);  // stamped before the read
//   ...
//   if (!stamp.Unchanged(path)) ...                // read it again
#ifndef WAYPOST_PAC_FILE_STAMP_H_
#define WAYPOST_PAC_FILE_STAMP_H_

#include <cstdint>
#include <string>

#include "waypost/pac/script_file.h"

namespace waypost::pac {

class FileStamp {
 public:
  // How close to a file's last change its times are not trusted.
  static constexpr int64_t kRacyNs = 1'000'000'000;

  FileStamp() = default;

  // A stamp of the file that `before` (taken before `content` was read)
  // describes. The content is kept only while times cannot tell.
  static FileStamp Take(const ScriptFileStamp& before, const std::string& content);
  // Stamps and, when times cannot tell, reads `path`; an empty stamp (never
  // unchanged) when it cannot.
  static FileStamp Read(const std::string& path);

  // Whether `path` still holds what was stamped. `now` (a stamp of `path`)
  // spares the stat when the caller has one. Once the times can be trusted
  // the kept content is dropped.
  bool Unchanged(const std::string& path);
  bool Unchanged(const std::string& path, const ScriptFileStamp& now);

  bool empty() const { return !m_valid; }

  // Now, on the clock file times are taken from.
  static int64_t NowNs();

 private:
  bool m_valid{false};
  ScriptFileStamp m_stamp;
  bool m_racy{false};  // times cannot tell yet: m_content decides
  std::string m_content;
};

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_FILE_STAMP_H_
