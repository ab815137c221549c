// The desktop's "key file" text, as freedesktop files (mimeapps.list) and
// KDE's configuration files (kioslaverc) write it:
//
//   # comment
//   [Proxy Settings]
//   ProxyType=1
//   httpProxy[$e]=http://proxy.corp.example:3128    (KDE markers "[$e]" dropped)
//   Proxy Config Script = /etc/proxy.pac            (blanks around '=' trimmed)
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

 private:
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> m_groups;
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_KEY_FILE_H_
