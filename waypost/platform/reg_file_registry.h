// The registry on Linux: values read from files.
//
// Two file forms are understood:
//  - regedit exports ("REGEDIT4" or "Windows Registry Editor Version 5.00",
//    UTF-8 or UTF-16LE with a byte-order mark), whose keys carry their root
//    ([HKEY_CURRENT_USER\Software\...]);
//  - Wine hive files ("WINE REGISTRY Version 2"), whose keys are relative to
//    the hive's root; they are mounted under a root with ROOT=path, or found
//    from the hive's own "relative to" comment.
// Later files override earlier ones. HKEY_CLASSES_ROOT is the merge of
// HKEY_LOCAL_MACHINE\Software\Classes and, over it, HKEY_CURRENT_USER\Software\Classes.
// The formats are described in reg_file_parser.h.
//
// The files are read when the source is made and again by Refresh once one of
// them has changed. Bad lines and unreadable files never stop the reading;
// they come back from Refresh as problem lines, once per read:
//   "Registry: skipped line 12 of user.reg: the string has no closing quote"
//   "Registry: cannot read user.reg: No such file or directory"
// A source serves one thread at a time.
#ifndef WAYPOST_PLATFORM_REG_FILE_REGISTRY_H_
#define WAYPOST_PLATFORM_REG_FILE_REGISTRY_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/platform/registry_source.h"

namespace waypost {

class Environment;

// One file of the registry, optionally mounted under a root.
struct RegistryFile {
  std::string path;
  std::optional<RegistryRoot> mount;
};

class RegFileRegistry : public RegistrySource {
 public:
  explicit RegFileRegistry(std::vector<RegistryFile> files);
  ~RegFileRegistry() override;

  // Parses a WAYPOST_REGISTRY value: ':'-separated files, each optionally
  // "ROOT=path" with ROOT one of HKCR, HKCU, HKLM or the full HKEY_ names
  // (without case). Empty entries are skipped; an '=' after anything else is
  // part of the path.
  //   "a.reg:HKCU=/p/user.reg" -> {a.reg}, {/p/user.reg under HKCU}
  static std::vector<RegistryFile> FilesFromList(std::string_view list);

  // The registry a detector reads by default: the files of WAYPOST_REGISTRY
  // when it is set (set but empty: an empty registry); else the Wine prefix
  // ($WINEPREFIX, else $HOME/.wine) when it holds user.reg or system.reg,
  // mounted under HKCU and HKLM; else an empty registry.
  static std::unique_ptr<RegistrySource> FromEnvironment(const Environment& env);

  std::optional<RegistryValue> Read(RegistryRoot root, std::string_view key, const char* name) const override;
  bool HasKey(RegistryRoot root, std::string_view key) const override;
  // Reads the files again when one changed. Returns the problems of the last
  // read not yet returned (the first read's included).
  std::vector<std::string> Refresh() override;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_REG_FILE_REGISTRY_H_
