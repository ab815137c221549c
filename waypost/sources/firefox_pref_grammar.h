// Firefox's preference-file grammar, as Firefox parses prefs.js and user.js:
//   user_pref("network.proxy.http", "proxy.corp.example");   a user value
//   pref("network.proxy.type", 1);                           a default value
//   sticky_pref("x", 2);                                     a default value
//   'single quotes', "\"", "\\", "\n", "\x41", "\u00e9"      string escapes
//   // line, # line and /* block */ comments; a NUL ends the file
// A statement that does not parse is skipped up to its ';' and named in
// `errors`; the rest of the file still counts.
#ifndef WAYPOST_SOURCES_FIREFOX_PREF_GRAMMAR_H_
#define WAYPOST_SOURCES_FIREFOX_PREF_GRAMMAR_H_

#include <string>
#include <string_view>
#include <vector>

namespace waypost::sources {

struct PrefValue {
  enum class Type { kString, kInt, kBool };
  Type type = Type::kString;
  std::string text;   // kString
  int number = 0;     // kInt
  bool flag = false;  // kBool
  bool operator==(const PrefValue& o) const {
    return type == o.type && text == o.text && number == o.number && flag == o.flag;
  }

  static PrefValue String(std::string text);
  static PrefValue Int(int number);
  static PrefValue Bool(bool flag);
  // The value as a preference file writes it: 8080, true, "text".
  std::string Show() const;
};

// One statement of a preference file.
struct ParsedPref {
  std::string name;
  PrefValue value;
  bool user = false;  // user_pref; pref and sticky_pref set defaults
  int line = 0;
};

struct ParsedPrefsFile {
  std::vector<ParsedPref> prefs;    // file order
  std::vector<std::string> errors;  // "line 3: <what>"
};
ParsedPrefsFile ParsePrefsText(std::string_view text);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_FIREFOX_PREF_GRAMMAR_H_
