// Netscape's and Mozilla's prefs.js: reading one preference, finding a
// Mozilla profile's file, and the two exclusion tests.
//
// A line carries preference N only when it starts, in its first column, with
// exactly `user_pref("N", ` and no second blank after the comma, as the
// browsers write it. The value follows:
//   user_pref("network.proxy.type", 1);               -> "1"
//   user_pref("network.proxy.http", "proxy.corp");    -> "proxy.corp"
//   user_pref("network.proxy.http_port", 8080 );      -> "8080 " (blank kept)
//   user_pref("x", "a\"b");                           -> "a\" (no escapes)
//   user_pref("x", "unterminated                      -> absent; later lines
//                                                        are not searched
// The first line that carries the name wins. Lines are read whole, however
// long: exclusion lists past a kilobyte are common, and the browser reads
// them whole too.
#include "waypost/browsers/prefs_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "waypost/core/bypass_list.h"
#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/core/host_extraction.h"
#include "waypost/core/proxy_source.h"
#include "waypost/platform/environment.h"
#include "waypost/util/strings.h"

namespace waypost::browsers {

std::string JoinPath(std::string_view left, std::string_view right) {
  std::string path(left);
  path += '/';
  path += right;
  return path;
}

std::optional<std::string> FirstSltEntry(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> first;
  constexpr std::string_view kSuffix = ".slt";
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() < kSuffix.size() || !StartsWithNoCase(name.substr(name.size() - kSuffix.size()), kSuffix)) {
      continue;
    }
    if (!first || name < std::string_view(*first)) first = std::string(name);
  }
  closedir(dir);
  return first;
}

FILE* OpenPrefsFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO returns at once and is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) close(fd);
  return file;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace waypost::browsers

void GetPrefsValue(FILE* file, const char* name, char** value) {
  if (value == nullptr) return;
  *value = nullptr;
  if (file == nullptr || name == nullptr) return;
  std::rewind(file);

  const std::string compared = std::string("user_pref(\"") + name + "\", ";
  char* line = nullptr;
  size_t capacity = 0;
  struct LineOwner {
    char*& line;
    ~LineOwner() { std::free(line); }
  } owner{line};
  while (getline(&line, &capacity, file) != -1) {
    if (std::strncmp(line, compared.c_str(), compared.size()) != 0) continue;
    const char* start = line + compared.size();
    // Exactly one blank after the comma: with a second one the line does
    // not carry the name (its bare-value reading would keep the quotes).
    if (*start == ' ') continue;
    const char* end = nullptr;
    if (*start == '"') {
      ++start;
      end = std::strchr(start, '"');
    } else {
      end = std::strchr(start, ')');
    }
    if (end == nullptr) return;  // the first carrying line decides, even unterminated
    const size_t length = static_cast<size_t>(end - start);
    *value = new char[length + 1];
    std::memcpy(*value, start, length);
    (*value)[length] = '\0';
    return;
  }
}

namespace waypost::browsers {

int GetFileInfo(const Text& profilesFolder, const Text& profileName, Text& prefsPath, Diagnostics& diagnostics) {
  const std::string profileFolder = JoinPath(profilesFolder.Chars(), profileName.Chars());
  const std::optional<std::string> slt = FirstSltEntry(profileFolder);
  if (!slt) return 0;
  // Only the first .slt entry counts, even when it holds no prefs.js.
  const std::string candidate = JoinPath(JoinPath(profileFolder, *slt), "prefs.js");
  if (!PathExists(candidate)) {
    diagnostics.Report("GetFileInfo: could not find prefs.js at %s", candidate.c_str());
    return 0;
  }
  diagnostics.Report("GetFileInfo: found prefs.js at %s", candidate.c_str());
  prefsPath = candidate.c_str();
  return 1;
}

int GetPrefsFilePath(const Text& profilesFolder, Text& prefsPath, const Environment& env, Diagnostics& diagnostics) {
  const std::optional<std::string> userName = env.Get("USERNAME");
  const std::optional<std::string> overrideName = env.Get("PROXY_BROWSER_USERNAME");

  bool found = false;
  if (overrideName) {
    found = GetFileInfo(profilesFolder, overrideName->c_str(), prefsPath, diagnostics) != 0;
    if (!found) {
      diagnostics.Report(
          "GetPrefsFilePath: PROXY_BROWSER_USERNAME override failure: Could not find .slt directory for: %s",
          overrideName->c_str());
    }
  }
  if (!found) {
    if (userName) {
      found = GetFileInfo(profilesFolder, userName->c_str(), prefsPath, diagnostics) != 0;
      if (!found) diagnostics.Report("GetPrefsFilePath: Could not find .slt directory for: %s", userName->c_str());
    } else {
      diagnostics.Line("GetPrefsFilePath: Could not find .slt directory. env var USERNAME not set", 0);
    }
  }
  for (const char* fallback : {"Default User", "default"}) {
    if (found) break;
    found = GetFileInfo(profilesFolder, fallback, prefsPath, diagnostics) != 0;
    if (!found) diagnostics.Report("GetPrefsFilePath: Could not find .slt directory for: %s", fallback);
  }
  if (!found) {
    diagnostics.Line(
        "GetPrefsFilePath: Override username by setting env var PROXY_BROWSER_USERNAME to username of desired "
        "profile",
        0);
    return 0;
  }

  diagnostics.Report("GetPrefsFilePath: Using %s", prefsPath.Chars());
  if (PathExists(prefsPath.Chars())) {
    diagnostics.Line("GetPrefsFilePath: Extracting values from prefs.js", 0);
  } else {
    diagnostics.Line("GetPrefsFilePath: Could not find prefs.js file", 0);
  }
  return 1;
}

bool UseProxy(const char* url, const char* list, Diagnostics& diagnostics) {
  if (url == nullptr || url[0] == '\0') {
    diagnostics.Line("_useProxy: no URL specified", 0);
    return false;
  }
  if (list == nullptr || list[0] == '\0') return true;
  const std::string host = NetscapeUrlHost(url);
  if (host.empty()) return false;
  return !FindNoProxyEntry(host, list);
}

bool IsBypassedByPrefs(const char* url, FILE* file, Diagnostics& diagnostics) {
  if (url == nullptr) return false;
  char* list = nullptr;
  GetPrefsValue(file, "network.proxy.no_proxies_on", &list);
  if (list == nullptr) return false;
  const bool bypassed = IsInExclusionList(url, list, diagnostics);
  delete[] list;
  return bypassed;
}

}  // namespace waypost::browsers

int CWaypost::GetFileInfo(const Text& profilesFolder, const Text& profileName, Text& prefsPath) {
  return waypost::browsers::GetFileInfo(profilesFolder, profileName, prefsPath, Seam().diagnostics());
}

int CWaypost::GetPrefsFilePath(const Text& profilesFolder, Text& prefsPath) {
  return waypost::browsers::GetPrefsFilePath(profilesFolder, prefsPath, Env(), Seam().diagnostics());
}

bool CWaypost::_useProxy(const char* url, const char* list) {
  return waypost::browsers::UseProxy(url, list, Seam().diagnostics());
}

bool CWaypost::IsBypassedByPrefs(const char* url, FILE* file) {
  return waypost::browsers::IsBypassedByPrefs(url, file, Seam().diagnostics());
}
