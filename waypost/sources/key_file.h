// The desktop's "key file" text, as freedesktop files (mimeapps.list) and
// KDE's configuration files (kioslaverc) write it:
//
//   # comment
//   [Proxy Settings]
//   ProxyType=1
//   httpProxy[$e]=http://proxy.corp.example:3128    (KDE markers dropped from the name)
//   Proxy Config Script = /etc/proxy.pac            (blanks around '=' trimmed)
//
// KDE's markers are kept as flags: "[$i]" locks a key ("key[$i]=..."), a
// group ("[Group][$i]") or the whole file (a "[$i]" line before any group)
// against files read over it (Overlay); "[$e]" asks for the value's
// environment variables to be expanded (Expands). A UTF-8 byte order mark
// and CRLF line ends read as without them.
//
// Group and key names compare exactly (case counts, as both desktops read
// them). A later key replaces an earlier one of the same group; a group named
// twice is one group. Lines that are neither are skipped: the desktops' own
// readers are forgiving, and one stray line must not hide the settings.
#ifndef WAYPOST_SOURCES_KEY_FILE_H_
#define WAYPOST_SOURCES_KEY_FILE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace waypost {

class KeyFile {
 public:
  // Reads `text`; never fails.
  static KeyFile Parse(std::string_view text);

  // The value of `key` in `group`, trimmed; nullopt when absent.
  std::optional<std::string> Get(std::string_view group, std::string_view key) const;
  bool HasGroup(std::string_view group) const;

  // Whether "[$e]" marked `key`.
  bool Expands(std::string_view group, std::string_view key) const;

  // Reads `higher` over this file, as KDE cascades a user's file over the
  // system's: its values replace these, except where this file locks them
  // with "[$i]"; a lock holds on for files read over the result.
  void Overlay(const KeyFile& higher);

 private:
  struct Entry {
    std::string value;
    bool locked = false;   // key[$i]
    bool expands = false;  // key[$e]
  };
  struct Group {
    std::map<std::string, Entry, std::less<>> entries;
    bool locked = false;  // [Group][$i]
  };
  bool Locked(std::string_view group, std::string_view key) const;

  std::map<std::string, Group, std::less<>> m_groups;
  bool m_locked = false;  // a "[$i]" line before any group
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_KEY_FILE_H_
