// See own_files.h. The file is looked up in a constructor, which runs while
// the dynamic linker maps the library: before any code of the host's could
// change the folder it stands in.
#include "waypost/pac/own_files.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace waypost::pac {
namespace {

// Plain bytes, zero before any constructor runs; filled once, at load.
char g_own_file[PATH_MAX];

// The absolute path of the file mapped at `address`, from the kernel's list
// of this process's mappings; false when it is not a file or was deleted.
bool MappedFile(uintptr_t address, char* out, size_t size) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  bool found = false;
  char line[PATH_MAX + 128];
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    int pathAt = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &begin, &end, &pathAt) < 2) continue;
    if (address < begin || address >= end || pathAt == 0) continue;
    char* path = line + pathAt;
    path[std::strcspn(path, "\n")] = '\0';
    const size_t length = std::strlen(path);
    constexpr char kDeleted[] = " (deleted)";
    const bool deleted = length >= sizeof kDeleted - 1 &&
                         std::strcmp(path + length - (sizeof kDeleted - 1), kDeleted) == 0;
    if (path[0] == '/' && !deleted && length < size) {
      std::memcpy(out, path, length + 1);
      found = true;
    }
    break;
  }
  std::fclose(maps);
  return found;
}

__attribute__((constructor)) void FindOwnFile() {
  const auto self = reinterpret_cast<uintptr_t>(&FindOwnFile);
  if (MappedFile(self, g_own_file, sizeof g_own_file)) return;
  // No /proc: the name the dynamic linker was given, made absolute now,
  // from the folder the library was loaded in.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindOwnFile), &info) == 0 || info.dli_fname == nullptr) return;
  char* absolute = realpath(info.dli_fname, nullptr);
  if (absolute == nullptr) return;
  if (std::strlen(absolute) < sizeof g_own_file) std::strcpy(g_own_file, absolute);
  std::free(absolute);
}

// Whether `st` belongs to root or this user and no one else may write it.
const char* OwnershipProblem(const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != geteuid()) return "it belongs to another user";
  if ((st.st_mode & S_IWOTH) != 0) return "it is writable by others";
  if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0 && st.st_gid != getegid()) return "it is writable by its group";
  return nullptr;
}

}  // namespace

const std::string& OwnLibraryFolder() {
  static const std::string folder = [] {
    const std::string file = g_own_file;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  }();
  return folder;
}

std::string CodeFileProblem(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::strerror(errno);
  const std::string file = real;
  std::free(real);
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (const char* problem = OwnershipProblem(st)) return problem;
  const std::string folder = file.substr(0, file.rfind('/') + 1);
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) return std::strerror(errno);
  if (const char* problem = OwnershipProblem(dir)) return std::string("its folder ") + folder + ": " + problem;
  return {};
}

}  // namespace waypost::pac
