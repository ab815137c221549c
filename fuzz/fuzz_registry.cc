// The registry file reader on arbitrary bytes. Input: one byte choosing the
// root a Wine hive is mounted under (none, HKCU, HKLM, HKCR), then the file.
// Afterwards the lookups a detection makes run on what was read, so that links
// and the merged HKEY_CLASSES_ROOT are exercised too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "waypost/platform/reg_file_parser.h"
#include "waypost/platform/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::optional<waypost::RegistryRoot> mount;
  switch (data[0] % 4) {
    case 1:
      mount = waypost::RegistryRoot::kCurrentUser;
      break;
    case 2:
      mount = waypost::RegistryRoot::kLocalMachine;
      break;
    case 3:
      mount = waypost::RegistryRoot::kClassesRoot;
      break;
    default:
      break;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  waypost::RegistryTree tree;
  const auto problems = waypost::ParseRegistryFile(bytes, "fuzz.reg", mount, tree);
  if (problems.size() > waypost::kMaxProblemsPerFile + 1) __builtin_trap();

  using waypost::RegistryRoot;
  tree.Read(RegistryRoot::kClassesRoot, ".html", nullptr);
  tree.Read(RegistryRoot::kClassesRoot, "htmlfile\\shell\\open\\command", nullptr);
  tree.Read(RegistryRoot::kCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
            "ProxyServer");
  tree.Read(RegistryRoot::kLocalMachine,
            "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Microsoft\\Windows\\CurrentVersion\\"
            "Internet Settings",
            "ProxyEnable");
  tree.HasKey(RegistryRoot::kLocalMachine, "a\\b\\c");
  return 0;
}
