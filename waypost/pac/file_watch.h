// Telling that a kept script's files may have changed without a stat of
// each at every request.
//
// Checking the script and the prelude by their stamps (file_stamp.h) costs
// two stats a request, 1.5 µs of a batch's 7 µs an answer. A FileWatch asks
// inotify instead: the kernel queues an event while the write, rename or
// unlink is still being made, so a request after any change made through
// this machine's file system sees it, a same-size rewrite within one tick of
// the file system's clock included. Reading an empty inotify queue is one
// cheap call for both files.
//
// What inotify cannot see, a change made on another client of a network
// file system or a folder above the file renamed, is caught by the stamps:
// Quiet() is false once kRecheckMs passed since the last full check. Where no
// watch can be set (inotify missing or its limits reached), Quiet() is
// always false and every request checks the stamps, as before.
//
//   FileWatch watch({script, prelude});    // before the files are stamped
//   ...
//   if (!watch.Quiet()) {
//     if (!stamps_unchanged()) restart();
//     else watch.Checked();
//   }
#ifndef WAYPOST_PAC_FILE_WATCH_H_
#define WAYPOST_PAC_FILE_WATCH_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "waypost/pac/file_stamp.h"

namespace waypost::pac {

class FileWatch {
 public:
  // How long a quiet watch stands for a check of the stamps.
  static constexpr int kRecheckMs = 1000;

  // Watches each of `paths` and the folder that holds it (an editor that
  // saves by renaming a new file over the old one changes the folder).
  explicit FileWatch(const std::vector<std::string>& paths,
                     std::chrono::milliseconds recheck = std::chrono::milliseconds(kRecheckMs));
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // True when nothing may have changed: the watch is set, reported nothing
  // since the last check, and that check is recent. Reading the reports
  // consumes them: after a false, the caller checks the stamps.
  bool Quiet();
  // The stamps were checked and the files are as stamped.
  void Checked();

  bool active() const { return m_fd >= 0; }

 private:
  int m_fd{-1};
  std::chrono::milliseconds m_recheck;
  std::chrono::steady_clock::time_point m_checked;
};

// A file:// script a detector keeps started (CWaypost::KeepLocalScripts).
struct KeptLocalScript {
  std::string url;
  std::string script_path;
  std::string prelude_path;
  FileStamp script;
  FileStamp prelude;
  // Set before the stamps are taken, so that a change made after them is
  // reported.
  std::unique_ptr<FileWatch> watch;
};

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_FILE_WATCH_H_
