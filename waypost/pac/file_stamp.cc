// Racy stamps follow the rule git uses for its index: a file whose last
// change is not clearly older than the moment it was read may change again
// without its times showing it.
#include "waypost/pac/file_stamp.h"

#include <ctime>

namespace waypost::pac {
namespace {

long long LastChange(const ScriptFileStamp& s) { return s.mtime_ns > s.ctime_ns ? s.mtime_ns : s.ctime_ns; }

}  // namespace

int64_t FileStamp::NowNs() {
  struct timespec t {};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp FileStamp::Take(const ScriptFileStamp& before, const std::string& content) {
  FileStamp stamp;
  stamp.m_valid = true;
  stamp.m_stamp = before;
  stamp.m_racy = NowNs() - LastChange(before) < kRacyNs;
  if (stamp.m_racy) stamp.m_content = content;
  return stamp;
}

FileStamp FileStamp::Read(const std::string& path) {
  int error = 0;
  const std::optional<ScriptFileStamp> before = StampScriptFile(path, &error);
  if (!before) return {};
  FileStamp stamp = Take(*before, std::string());
  if (stamp.m_racy) {
    std::optional<std::string> text = ReadScriptFile(path, *before, &error);
    if (!text) return {};
    stamp.m_content = std::move(*text);
  }
  return stamp;
}

bool FileStamp::Unchanged(const std::string& path) {
  int error = 0;
  const std::optional<ScriptFileStamp> now = StampScriptFile(path, &error);
  return now && Unchanged(path, *now);
}

bool FileStamp::Unchanged(const std::string& path, const ScriptFileStamp& now) {
  if (!m_valid || !m_stamp.SameVersion(now)) return false;
  if (!m_racy) return true;
  const int64_t checked = NowNs();
  int error = 0;
  const std::optional<std::string> current = ReadScriptFile(path, now, &error);
  if (!current || *current != m_content) return false;
  // The content read now is the stamped one; once this check is clearly
  // later than the last change, a later rewrite shows in the times.
  if (checked - LastChange(m_stamp) >= kRacyNs) {
    m_racy = false;
    m_content.clear();
    m_content.shrink_to_fit();
  }
  return true;
}

}  // namespace waypost::pac
