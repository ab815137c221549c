// The registry file reader. Files come from users, admins and other programs,
// so every line is checked and a bad one costs only itself. One pass over the
// text, no backtracking: the time grows with the file's size, whatever it holds.
#include "waypost/platform/reg_file_parser.h"

#include <cstdint>

#include "waypost/platform/registry_tree.h"
#include "waypost/platform/utf16.h"
#include "waypost/util/strings.h"

namespace waypost {
namespace {

constexpr std::string_view kBlanks = " \t\f\v";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderWine = "WINE REGISTRY Version 2";
constexpr std::string_view kWineRootComment = ";; All keys relative to ";
constexpr std::string_view kHardwareProfile = "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current";

enum class Format { kRegedit4, kRegedit5, kWine };

std::string_view TrimLeft(std::string_view s) {
  const size_t start = s.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view TrimRight(std::string_view s) {
  const size_t end = s.find_last_not_of(kBlanks);
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsStringType(uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// Reads up to `max` hex digits at `*pos` into `*number`; the count read.
size_t ReadHex(std::string_view s, size_t* pos, size_t max, uint32_t* number) {
  size_t count = 0;
  uint32_t n = 0;
  while (count < max && *pos < s.size() && HexDigit(s[*pos]) >= 0) {
    n = (n << 4) | static_cast<uint32_t>(HexDigit(s[*pos]));
    ++*pos;
    ++count;
  }
  *number = n;
  return count;
}

class Problems {
 public:
  explicit Problems(std::string_view fileName) : m_file(fileName) {}

  void AboutFile(std::string_view what) { Add("Registry: " + m_file + " " + std::string(what)); }
  void AboutLine(size_t line, std::string_view why) {
    Add("Registry: skipped line " + std::to_string(line) + " of " + m_file + ": " + std::string(why));
  }
  std::vector<std::string> Take() {
    if (m_unlisted > 0) {
      m_lines.push_back("Registry: " + std::to_string(m_unlisted) + " more problems in " + m_file + " not listed");
      m_unlisted = 0;
    }
    return std::move(m_lines);
  }

 private:
  void Add(std::string line) {
    if (m_lines.size() < kMaxProblemsPerFile) {
      m_lines.push_back(std::move(line));
    } else {
      ++m_unlisted;
    }
  }

  std::string m_file;
  std::vector<std::string> m_lines;
  size_t m_unlisted{0};
};

// The lines of a text, without their line ends (LF or CRLF).
class Lines {
 public:
  explicit Lines(std::string_view text) : m_text(text) {}

  bool Next(std::string_view* line) {
    if (m_pos >= m_text.size()) return false;
    size_t end = m_text.find('\n', m_pos);
    if (end == std::string_view::npos) end = m_text.size();
    std::string_view l = m_text.substr(m_pos, end - m_pos);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    m_pos = end + 1;
    ++m_number;
    *line = l;
    return true;
  }
  size_t Number() const { return m_number; }

 private:
  std::string_view m_text;
  size_t m_pos{0};
  size_t m_number{0};
};

// Wine's string escapes: \\ \" \[ \] (any other character stands for
// itself), \a \b \e \f \n \r \t \v, \x with up to four hex digits and \ with
// up to three octal digits for a UTF-16 unit. Reads from `start` up to the
// unescaped `end`; returns the position after it, or npos when it is missing.
// With `end` 0 the whole rest is read.
size_t UnescapeWine(std::string_view s, size_t start, char end, std::string* out) {
  Utf16ToUtf8 text(*out);
  size_t i = start;
  while (i < s.size()) {
    const char c = s[i];
    if (end != '\0' && c == end) {
      text.Finish();
      return i + 1;
    }
    if (c != '\\') {
      text.Byte(c);
      ++i;
      continue;
    }
    if (++i >= s.size()) break;
    const char e = s[i++];
    switch (e) {
      case 'a':
        text.Unit('\a');
        break;
      case 'b':
        text.Unit('\b');
        break;
      case 'e':
        text.Unit(0x1b);
        break;
      case 'f':
        text.Unit('\f');
        break;
      case 'n':
        text.Unit('\n');
        break;
      case 'r':
        text.Unit('\r');
        break;
      case 't':
        text.Unit('\t');
        break;
      case 'v':
        text.Unit('\v');
        break;
      case 'x': {
        uint32_t unit = 0;
        if (ReadHex(s, &i, 4, &unit) == 0) {
          text.Byte('x');
        } else {
          text.Unit(static_cast<uint16_t>(unit));
        }
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          uint32_t unit = static_cast<uint32_t>(e - '0');
          for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n) unit = unit * 8 + (s[i++] - '0');
          text.Unit(static_cast<uint16_t>(unit));
        } else {
          text.Byte(e);
        }
        break;
    }
  }
  text.Finish();
  return end == '\0' ? s.size() : std::string_view::npos;
}

// regedit's string escapes: only \\ and \" (another backslash stays as it
// is). Reads from `start` up to the closing quote; returns the position after
// it, or npos when it is missing.
size_t UnescapeRegedit(std::string_view s, size_t start, std::string* out) {
  size_t i = start;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      *out += s[i + 1];
      i += 2;
      continue;
    }
    *out += c;
    ++i;
  }
  return std::string_view::npos;
}

// The text of a file: UTF-16LE (with a byte-order mark, as regedit writes
// version-5 files, or without one) becomes UTF-8; a UTF-8 mark is dropped.
struct Decoded {
  std::string converted;      // the text, when it had to be converted
  std::string_view original;  // else the text, inside the caller's bytes
  bool isConverted{false};
  bool ok{true};

  std::string_view Text() const { return isConverted ? std::string_view(converted) : original; }
};

Decoded DecodeText(std::string_view bytes, Problems& problems) {
  Decoded out;
  const bool bom16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  const bool bare16 = !bom16 && bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0';
  if (bom16 || bare16) {
    const std::string_view body = bom16 ? bytes.substr(2) : bytes;
    if (body.size() % 2 != 0) problems.AboutFile("ends in half a UTF-16 character; the last byte is ignored");
    out.converted = Utf16LeToUtf8(body);
    out.isConverted = true;
    return out;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    problems.AboutFile("is UTF-16 big-endian, which regedit does not write; it is not read");
    out.ok = false;
    return out;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  out.original = bytes;
  return out;
}

class Parser {
 public:
  Parser(std::string_view fileName, std::optional<RegistryRoot> mount, RegistryTree& tree)
      : m_problems(fileName), m_mount(mount), m_tree(tree) {}

  std::vector<std::string> Run(std::string_view bytes);

 private:
  enum class State {
    kNoKey,    // before the first key
    kSkipped,  // under a key that was not read, or after a deletion: values go nowhere
    kKey,      // values go to m_root\m_key
  };

  bool ReadHeader(Lines& lines);
  void HandleLine(std::string_view line, Lines& lines);
  void RegeditSection(std::string_view line);
  void WineSection(std::string_view line);
  void WineComment(std::string_view line);
  void Value(std::string_view line, Lines& lines);
  std::optional<RegistryValue> Data(std::string_view data, const char** why) const;
  std::optional<RegistryValue> String(std::string_view data, size_t start, uint32_t type, const char** why) const;
  std::optional<RegistryValue> Hex(std::string_view data, uint32_t type, const char** why) const;
  void Bad(std::string_view why) { m_problems.AboutLine(m_line, why); }

  Problems m_problems;
  std::optional<RegistryRoot> m_mount;
  RegistryTree& m_tree;
  Format m_format{Format::kRegedit5};
  std::optional<RegistryRoot> m_hiveRoot;  // Wine: the root the keys are relative to
  bool m_stop{false};
  State m_state{State::kNoKey};
  RegistryTree::KeyWriter m_writer;  // valid in State::kKey only
  RegistryRoot m_root{RegistryRoot::kLocalMachine};
  std::string m_key;
  bool m_linked{false};  // m_key is marked as a link already
  size_t m_line{0};      // the line being read, for problems
};

std::vector<std::string> Parser::Run(std::string_view bytes) {
  const Decoded decoded = DecodeText(bytes, m_problems);
  if (!decoded.ok) return m_problems.Take();
  Lines lines(decoded.Text());
  if (!ReadHeader(lines)) return m_problems.Take();
  m_hiveRoot = m_mount;
  std::string_view line;
  while (!m_stop && lines.Next(&line)) {
    m_line = lines.Number();
    HandleLine(line, lines);
  }
  return m_problems.Take();
}

bool Parser::ReadHeader(Lines& lines) {
  std::string_view line;
  while (lines.Next(&line)) {
    const std::string_view header = Trim(line);
    if (header.empty()) continue;
    if (header == kHeader4) {
      m_format = Format::kRegedit4;
    } else if (header == kHeader5) {
      m_format = Format::kRegedit5;
    } else if (header == kHeaderWine) {
      m_format = Format::kWine;
    } else {
      m_problems.AboutFile(
          "is not a registry file: it does not begin with REGEDIT4, Windows Registry Editor Version 5.00 "
          "or WINE REGISTRY Version 2");
      return false;
    }
    return true;
  }
  m_problems.AboutFile("is empty");
  return false;
}

void Parser::HandleLine(std::string_view line, Lines& lines) {
  if (line.find('\0') != std::string_view::npos) {
    Bad("it holds a NUL byte");
    return;
  }
  const std::string_view text = TrimLeft(line);
  if (text.empty()) return;
  switch (text[0]) {
    case ';':
      if (m_format == Format::kWine) WineComment(text);
      return;
    case '[':
      if (m_format == Format::kWine) {
        WineSection(text);
      } else {
        RegeditSection(TrimRight(text));
      }
      return;
    case '@':
    case '"':
      Value(text, lines);
      return;
    case '#':
      if (m_format == Format::kWine) {
        // Options: #link makes the key a symbolic link; #time=, #class= and,
        // before the first key, #arch= are of no use here.
        if (m_state == State::kKey && !m_linked && TrimRight(text) == "#link") {
          m_tree.MarkLink(m_root, m_key);
          m_linked = true;
        }
        return;
      }
      break;
    default:
      break;
  }
  Bad("it is not a key, a value or a comment");
}

void Parser::RegeditSection(std::string_view line) {
  m_state = State::kSkipped;
  const size_t close = line.rfind(']');
  if (close == std::string_view::npos || close == 0) {
    Bad("the key has no closing ']'");
    return;
  }
  if (close + 1 != line.size()) {
    Bad("text follows the key's closing ']'");
    return;
  }
  std::string_view inner = line.substr(1, close - 1);
  const bool deletion = !inner.empty() && inner[0] == '-';
  if (deletion) inner.remove_prefix(1);
  const size_t slash = inner.find('\\');
  const std::string_view rootName = inner.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);

  RegistryRoot root;
  std::string key;
  if (const std::optional<RegistryRoot> named = ParseRootName(rootName)) {
    root = *named;
    key.assign(rest);
  } else if (EqualsNoCase(rootName, "HKEY_CURRENT_CONFIG") || EqualsNoCase(rootName, "HKCC")) {
    // Windows shows the current hardware profile under this name.
    root = RegistryRoot::kLocalMachine;
    key.assign(kHardwareProfile);
    if (!rest.empty()) key.append("\\").append(rest);
  } else if (EqualsNoCase(rootName, "HKEY_USERS") || EqualsNoCase(rootName, "HKU")) {
    Bad("keys under HKEY_USERS are not read; export the user's keys from HKEY_CURRENT_USER");
    return;
  } else {
    Bad("the key does not begin with a known root such as HKEY_CURRENT_USER");
    return;
  }

  if (deletion) {
    if (key.find_first_not_of('\\') == std::string::npos) {
      Bad("a root key cannot be deleted");
      return;
    }
    m_tree.DeleteKey(root, key);
    return;
  }
  m_writer = m_tree.OpenKey(root, key);
  m_state = State::kKey;
  m_root = root;
  m_key = std::move(key);
}

void Parser::WineSection(std::string_view line) {
  m_state = State::kSkipped;
  std::string key;
  // What follows the ']' is the key's time of change, of no use here.
  if (UnescapeWine(line, 1, ']', &key) == std::string_view::npos) {
    Bad("the key has no closing ']'");
    return;
  }
  if (key.find('\0') != std::string::npos) {
    Bad("the key's name holds a NUL character");
    return;
  }
  if (!m_hiveRoot) {
    m_problems.AboutFile("is a Wine hive whose root is unknown; name it in WAYPOST_REGISTRY as HKCU=path or HKLM=path");
    m_stop = true;
    return;
  }
  m_writer = m_tree.OpenKey(*m_hiveRoot, key);
  m_state = State::kKey;
  m_linked = false;
  m_root = *m_hiveRoot;
  m_key = std::move(key);
}

// ";; All keys relative to \\Machine" (system.reg) or
// ";; All keys relative to \\User\\S-1-5-21-..." (user.reg) names the root of
// a hive that was not mounted explicitly.
void Parser::WineComment(std::string_view line) {
  if (m_hiveRoot || m_state != State::kNoKey) return;
  if (line.substr(0, kWineRootComment.size()) != kWineRootComment) return;
  std::string path;
  UnescapeWine(line, kWineRootComment.size(), '\0', &path);
  const std::string_view p = Trim(path);
  size_t pos = p.find_first_not_of('\\');
  if (pos == std::string_view::npos) return;
  const size_t slash = p.find('\\', pos);
  const std::string_view hive = p.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
  if (EqualsNoCase(hive, "Machine")) {
    m_hiveRoot = RegistryRoot::kLocalMachine;
  } else if (EqualsNoCase(hive, "User") && slash != std::string_view::npos) {
    // A user's SID names the user hive; .Default (userdef.reg) is no user's.
    const std::string_view user = p.substr(slash + 1);
    if (StartsWithNoCase(user, "S-")) m_hiveRoot = RegistryRoot::kCurrentUser;
  }
}

void Parser::Value(std::string_view line, Lines& lines) {
  const std::string_view text = TrimRight(line);
  std::string name;
  size_t pos = 1;
  if (text[0] == '"') {
    pos = m_format == Format::kWine ? UnescapeWine(text, 1, '"', &name) : UnescapeRegedit(text, 1, &name);
    if (pos == std::string_view::npos) {
      Bad("the value's name has no closing quote");
      return;
    }
  }
  while (pos < text.size() && kBlanks.find(text[pos]) != std::string_view::npos) ++pos;
  if (pos >= text.size() || text[pos] != '=') {
    Bad("no '=' follows the value's name");
    return;
  }
  std::string_view data = TrimLeft(text.substr(pos + 1));
  // Long hex data goes on over several lines, each but the last ending in a
  // backslash; the indentation of the following lines is not data. Only hex
  // data is continued, so that a string missing its closing quote cannot
  // swallow the line after it.
  std::string joined;
  if (StartsWithNoCase(data, "hex") && data.back() == '\\') {
    joined.assign(data.substr(0, data.size() - 1));
    std::string_view next;
    for (;;) {
      if (!lines.Next(&next)) {
        Bad("the value goes on past the end of the file");
        return;
      }
      next = Trim(next);
      if (next.empty() || next.back() != '\\') {
        joined.append(next);
        break;
      }
      joined.append(next.substr(0, next.size() - 1));
    }
    data = joined;
  }
  if (m_state != State::kKey) {
    // Values under a key that was not read go with it, silently.
    if (m_state == State::kNoKey) Bad("a value comes before the first key");
    return;
  }
  if (name.find('\0') != std::string::npos) {
    Bad("the value's name holds a NUL character");
    return;
  }
  if (data == "-") {
    m_writer.Delete(name);
    return;
  }
  const char* why = "the value's type is unknown";
  std::optional<RegistryValue> value = Data(data, &why);
  if (!value) {
    Bad(why);
    return;
  }
  m_writer.Set(name, std::move(*value));
}

std::optional<RegistryValue> Parser::Data(std::string_view data, const char** why) const {
  if (!data.empty() && data[0] == '"') return String(data, 1, kRegSz, why);
  if (StartsWithNoCase(data, "dword:")) {
    size_t pos = 6;
    uint32_t number = 0;
    const size_t digits = ReadHex(data, &pos, 9, &number);
    if (digits == 0 || digits > 8 || pos != data.size()) {
      *why = "a dword needs 1 to 8 hex digits";
      return std::nullopt;
    }
    RegistryValue value;
    value.type = kRegDword;
    for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
    return value;
  }
  if (StartsWithNoCase(data, "hex:")) return Hex(data.substr(4), kRegBinary, why);
  const bool wineString = m_format == Format::kWine && StartsWithNoCase(data, "str");
  if (wineString && StartsWithNoCase(data, "str:\"")) return String(data, 5, kRegSz, why);
  if (StartsWithNoCase(data, "hex(") || (wineString && StartsWithNoCase(data, "str("))) {
    // hex(N): or str(N): with N the type in hex.
    size_t pos = 4;
    uint32_t type = 0;
    const size_t digits = ReadHex(data, &pos, 9, &type);
    if (digits == 0 || digits > 8 || data.substr(pos, 2) != "):") {
      *why = "the value's type number is malformed";
      return std::nullopt;
    }
    pos += 2;
    if (data[0] == 'h' || data[0] == 'H') return Hex(data.substr(pos), type, why);
    if (pos >= data.size() || data[pos] != '"') {
      *why = "a string must follow str(N):";
      return std::nullopt;
    }
    return String(data, pos + 1, type, why);
  }
  return std::nullopt;
}

std::optional<RegistryValue> Parser::String(std::string_view data, size_t start, uint32_t type,
                                            const char** why) const {
  RegistryValue value;
  value.type = type;
  const size_t end = m_format == Format::kWine ? UnescapeWine(data, start, '"', &value.data)
                                               : UnescapeRegedit(data, start, &value.data);
  if (end == std::string_view::npos) {
    *why = "the string has no closing quote";
    return std::nullopt;
  }
  const std::string_view rest = TrimLeft(data.substr(end));
  if (!rest.empty() && rest[0] != ';') {
    *why = "text follows the string's closing quote";
    return std::nullopt;
  }
  value.data.push_back('\0');
  return value;
}

std::optional<RegistryValue> Parser::Hex(std::string_view data, uint32_t type, const char** why) const {
  std::string bytes;
  bytes.reserve(data.size() / 3 + 1);
  size_t pos = 0;
  for (;;) {
    while (pos < data.size() && kBlanks.find(data[pos]) != std::string_view::npos) ++pos;
    if (pos >= data.size()) break;
    uint32_t byte = 0;
    if (ReadHex(data, &pos, 2, &byte) == 0) {
      *why = "the hex data holds something other than bytes separated by commas";
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(byte));
    while (pos < data.size() && kBlanks.find(data[pos]) != std::string_view::npos) ++pos;
    if (pos >= data.size()) break;
    if (data[pos] != ',') {
      *why = "the hex data holds something other than bytes separated by commas";
      return std::nullopt;
    }
    ++pos;
  }
  RegistryValue value;
  value.type = type;
  // Strings in hex form are UTF-16LE except in 8-bit REGEDIT4 files; the
  // caller reads 8-bit text.
  if (IsStringType(type) && m_format != Format::kRegedit4) {
    value.data = Utf16LeToUtf8(bytes);
  } else {
    value.data = std::move(bytes);
  }
  return value;
}

}  // namespace

std::optional<RegistryRoot> ParseRootName(std::string_view name) {
  struct Name {
    std::string_view full;
    std::string_view brief;
    RegistryRoot root;
  };
  static constexpr Name kNames[] = {
      {"HKEY_CLASSES_ROOT", "HKCR", RegistryRoot::kClassesRoot},
      {"HKEY_CURRENT_USER", "HKCU", RegistryRoot::kCurrentUser},
      {"HKEY_LOCAL_MACHINE", "HKLM", RegistryRoot::kLocalMachine},
  };
  for (const Name& n : kNames) {
    if (EqualsNoCase(name, n.full) || EqualsNoCase(name, n.brief)) return n.root;
  }
  return std::nullopt;
}

std::vector<std::string> ParseRegistryFile(std::string_view bytes, std::string_view fileName,
                                           std::optional<RegistryRoot> mount, RegistryTree& tree) {
  return Parser(fileName, mount, tree).Run(bytes);
}

}  // namespace waypost
