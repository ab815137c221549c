// The INI reader on arbitrary files, as a downloaded .ins file reaches it:
// directly with any section and key, and through GetProxyPACURL with a
// download callback that hands over the file. Input: section, a NUL byte,
// key, a NUL byte, the file's contents.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/ini_file.h"
#include "waypost/platform/memory_registry.h"

namespace {

// The file the callback hands over: one in-memory file, rewritten per input.
std::string g_path;

bool ServeIns(const char*, std::string& localPath, std::string&) {
  localPath = g_path;
  return true;
}

int MemoryFile() {
  static const int fd = [] {
    const int made = memfd_create("fuzz_ini", 0);
    g_path = "/proc/self/fd/" + std::to_string(made);
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
  const std::string section = input.substr(0, first);
  const std::string key = first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  const std::string contents = second == std::string::npos ? std::string() : input.substr(second + 1);

  const int fd = MemoryFile();
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (!contents.empty() && pwrite(fd, contents.data(), contents.size(), 0) != static_cast<ssize_t>(contents.size())) {
    return 0;
  }

  const size_t maxChars = size % 40;
  const std::string value = waypost::ReadIniString(g_path.c_str(), section, key,
                                                   "\x01"
                                                   "default",
                                                   maxChars);
  if (value.size() > maxChars) __builtin_trap();
  // A value comes from one line; it never holds a line end.
  if (value.find('\n') != std::string::npos) __builtin_trap();

  static CWaypost detector(ServeIns, nullptr, std::make_shared<waypost::MemoryRegistry>(),
                           std::make_shared<waypost::MapEnvironment>());
  char url[] = "http://intranet/proxy.ins";
  char* script = detector.GetProxyPACURL(url);
  // At most the 2046 characters of a value that was not cut, and "http://".
  if (script != nullptr && std::strlen(script) > 2046 + 7) __builtin_trap();
  delete[] script;
  return 0;
}
