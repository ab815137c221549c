// The statement grammar of Firefox's preference files (see the header).
#include "waypost/sources/firefox_pref_grammar.h"

#include <cstdint>

namespace waypost::sources {

namespace {

// Splits a code point into 1 to 4 bytes, six low bits to each trailing byte: 0xE9 becomes 0xC3
// (0xC0 | 3) and 0xA9 (0x80 | 0x29). It checks nothing itself; String() has already refused zero
// and lone surrogates.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The statement grammar of Firefox's preference files.

class PrefsParser {
 public:
  explicit PrefsParser(std::string_view text) : m_text(text) {}

  // Each round of the loop reads one statement, and SkipBlanks() both moves to its start and ends
  // the loop at the end of the text. A failed statement adds an error and goes through Recover(),
  // which moves past a ';' or to the end, so the loop always makes progress.
  ParsedPrefsFile Run() {
    ParsedPrefsFile out;
    // Firefox reads a NUL as the end of the file (a file cut short by a
    // crash often ends in a run of them).
    m_text = m_text.substr(0, m_text.find('\0'));
    while (SkipBlanks()) {
      // Taken before Statement() moves on, so a pref carries the line it starts on; an error names
      // the line where parsing stopped.
      const int line = m_line;
      std::string error;
      // Fresh for each statement: String() appends to what it is given, and a half-filled pref is
      // dropped on failure.
      ParsedPref pref;
      if (Statement(pref, error)) {
        pref.line = line;
        out.prefs.push_back(std::move(pref));
      } else {
        out.errors.push_back("line " + std::to_string(m_line) + ": " + error);
        Recover();
      }
    }
    return out;
  }

 private:
  bool AtEnd() const { return m_pos >= m_text.size(); }
  // The '\0' can only mean the end, since Run() cut the text at its first NUL. It matches no
  // token, digit or quote, so callers can test Peek() without asking AtEnd() first.
  char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
  // Must not be called at the end, as it indexes m_text. It is the one place that moves m_pos,
  // which keeps m_line right inside strings and comments too.
  void Advance() {
    if (m_text[m_pos] == '\n') ++m_line;
    ++m_pos;
  }

  // Skips blanks and comments; false at the end of the text.
  bool SkipBlanks() {
    while (!AtEnd()) {
      const char c = Peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        Advance();
      } else if (c == '#' || m_text.compare(m_pos, 2, "//") == 0) {
        while (!AtEnd() && Peek() != '\n') Advance();
      } else if (m_text.compare(m_pos, 2, "/*") == 0) {
        Advance();
        Advance();
        while (!AtEnd() && m_text.compare(m_pos, 2, "*/") != 0) Advance();
        // A block comment that is never closed runs to the end of the text without an error.
        if (!AtEnd()) {
          Advance();
          Advance();
        }
      } else {
        return true;
      }
    }
    return false;
  }

  // Takes the longest run of letters, digits and '_', without skipping blanks first. The result is
  // empty, and nothing is consumed, when another character comes next.
  std::string Word() {
    std::string word;
    while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_')) {
      word += Peek();
      Advance();
    }
    return word;
  }

  // Blanks and comments may stand before the token. On a mismatch the character stays unread, for
  // Recover() to start from.
  bool Expect(char c, std::string& error) {
    SkipBlanks();
    if (Peek() != c) {
      error = std::string("expected '") + c + "'";
      return false;
    }
    Advance();
    return true;
  }

  // Needs exactly `digits` hex digits: "41" gives 4 * 16 + 1 = 65. Text that ends early fails as a
  // bad escape, because Peek() then returns '\0'.
  bool Hex(int digits, uint32_t& value, std::string& error) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = Peek();
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        error = "bad escape in a string";
        return false;
      }
      value = value * 16 + static_cast<uint32_t>(
                               std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
      Advance();
    }
    return true;
  }

  bool String(std::string& out, std::string& error) {
    SkipBlanks();
    const char quote = Peek();
    if (quote != '"' && quote != '\'') {
      error = "expected a string";
      return false;
    }
    Advance();
    while (true) {
      if (AtEnd()) {
        error = "unterminated string";
        return false;
      }
      const char c = Peek();
      Advance();
      // Only the quote that opened the string closes it, so "it's" needs no escape. A raw line
      // break is kept as part of the text.
      if (c == quote) return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (AtEnd()) {
        error = "unterminated string";
        return false;
      }
      const char e = Peek();
      Advance();
      uint32_t code = 0;
      switch (e) {
        case '"':
        case '\'':
        case '\\':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 'x':
          if (!Hex(2, code, error)) return false;
          if (code == 0) {
            error = "\\x00 in a string";
            return false;
          }
          AppendUtf8(out, code);
          // The two digits are a code point, not a raw byte: \xe9 is stored as the two UTF-8 bytes
          // of U+00E9.
          break;
        case 'u':
          if (!Hex(4, code, error)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A surrogate pair is written as two escapes.
            uint32_t low = 0;
            if (m_text.compare(m_pos, 2, "\\u") != 0) {
              error = "lone surrogate in a string";
              return false;
            }
            Advance();
            Advance();
            if (!Hex(4, low, error)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
              error = "lone surrogate in a string";
              return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code == 0 || (code >= 0xDC00 && code <= 0xDFFF)) {
            error = "bad \\u escape in a string";
            return false;
          }
          AppendUtf8(out, code);
          break;
        default:
          error = std::string("unknown escape \\") + e + " in a string";
          return false;
      }
    }
  }

  bool Value(PrefValue& value, std::string& error) {
    SkipBlanks();
    const char c = Peek();
    if (c == '"' || c == '\'') {
      value.type = PrefValue::Type::kString;
      return String(value.text, error);
    }
    if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
      const bool negative = c == '-';
      if (c == '-' || c == '+') Advance();
      if (!std::isdigit(static_cast<unsigned char>(Peek()))) {
        error = "expected a number";
        return false;
      }
      int64_t number = 0;
      while (std::isdigit(static_cast<unsigned char>(Peek()))) {
        number = number * 10 + (Peek() - '0');
        Advance();
        // Checked after each digit, so a long run of digits cannot overflow int64_t. The limit is
        // one above INT32_MAX to let -2147483648 through; the check after the sign is applied
        // refuses +2147483648.
        if (number > 2147483648LL) {
          error = "number out of range";
          return false;
        }
      }
      if (negative) number = -number;
      if (number > INT32_MAX || number < INT32_MIN) {
        error = "number out of range";
        return false;
      }
      value.type = PrefValue::Type::kInt;
      value.number = static_cast<int>(number);
      return true;
    }
    // Word() is greedy, so "trueish" is not taken as true.
    const std::string word = Word();
    if (word == "true" || word == "false") {
      value.type = PrefValue::Type::kBool;
      value.flag = word == "true";
      return true;
    }
    error = "expected a value";
    return false;
  }

  // Expects to start on a non-blank, as Run() leaves it. The first part that fails sets `error`
  // and the rest is not tried.
  bool Statement(ParsedPref& pref, std::string& error) {
    const std::string keyword = Word();
    if (keyword != "pref" && keyword != "user_pref" && keyword != "sticky_pref") {
      error = keyword.empty() ? "unexpected character" : "unknown keyword " + keyword;
      return false;
    }
    pref.user = keyword == "user_pref";
    if (!Expect('(', error) || !String(pref.name, error) || !Expect(',', error) || !Value(pref.value, error)) {
      return false;
    }
    SkipBlanks();
    // pref() may carry attributes: pref("x", 1, locked);
    while (!pref.user && Peek() == ',') {
      Advance();
      SkipBlanks();
      const std::string attribute = Word();
      if (attribute != "sticky" && attribute != "locked") {
        error = "unknown attribute";
        return false;
      }
      SkipBlanks();
    }
    // The ';' is required: in pref("a", 1) pref("b", 2); the first statement fails at the second
    // "pref", and Recover() then skips the second one as well.
    return Expect(')', error) && Expect(';', error);
  }

  // After an error: on past the next ';', as Firefox does.
  void Recover() {
    while (!AtEnd() && Peek() != ';') Advance();
    if (!AtEnd()) Advance();
  }

  // A view of the caller's text, which must outlive the parser; names and values are copied out of
  // it.
  std::string_view m_text;
  size_t m_pos{0};
  int m_line{1};
};

}  // namespace

PrefValue PrefValue::String(std::string text) {
  PrefValue v;
  v.text = std::move(text);
  return v;
}

// The fields of the other types keep their defaults, which operator== relies on, as it compares
// all of them.
PrefValue PrefValue::Int(int number) {
  PrefValue v;
  v.type = Type::kInt;
  v.number = number;
  return v;
}

PrefValue PrefValue::Bool(bool flag) {
  PrefValue v;
  v.type = Type::kBool;
  v.flag = flag;
  return v;
}

std::string PrefValue::Show() const {
  switch (type) {
    case Type::kInt:
      return std::to_string(number);
    case Type::kBool:
      return flag ? "true" : "false";
    case Type::kString:
      break;
  }
  return "\"" + text + "\"";
}

ParsedPrefsFile ParsePrefsText(std::string_view text) { return PrefsParser(text).Run(); }

}  // namespace waypost::sources
