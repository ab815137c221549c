// Firefox's proxy preferences: its preference-file grammar, the layers of
// defaults, user values and policy, and what they say for a URL (see the
// header). The defaults are those of Firefox on Linux, where "use system
// proxy settings" (type 5) is what a new profile gets.
#include "waypost/sources/firefox_prefs.h"

#include <cctype>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "waypost/core/host_port.h"
#include "waypost/core/proxy_source.h"
#include "waypost/platform/file_system.h"
#include "waypost/sources/bypass_rules.h"

namespace waypost::sources {

namespace {

// A prefs.js is tens of kilobytes; a profile with a huge one (long-lived
// add-on data) still fits.
constexpr size_t kMaxPrefsBytes = 16u << 20;
constexpr size_t kMaxPolicyBytes = 4u << 20;

// The preferences this reader uses, with their types as Firefox declares
// them; a value of another type is ignored.
struct KnownPref {
  const char* name;
  PrefValue::Type type;
};
constexpr KnownPref kKnownPrefs[] = {
    {"network.proxy.type", PrefValue::Type::kInt},
    {"network.proxy.http", PrefValue::Type::kString},
    {"network.proxy.http_port", PrefValue::Type::kInt},
    {"network.proxy.ssl", PrefValue::Type::kString},
    {"network.proxy.ssl_port", PrefValue::Type::kInt},
    {"network.proxy.socks", PrefValue::Type::kString},
    {"network.proxy.socks_port", PrefValue::Type::kInt},
    {"network.proxy.socks_version", PrefValue::Type::kInt},
    {"network.proxy.socks_remote_dns", PrefValue::Type::kBool},
    {"network.proxy.no_proxies_on", PrefValue::Type::kString},
    {"network.proxy.autoconfig_url", PrefValue::Type::kString},
    {"network.proxy.allow_hijacking_localhost", PrefValue::Type::kBool},
};

const KnownPref* FindKnown(const std::string& name) {
  for (const KnownPref& p : kKnownPrefs) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

const char* TypeName(PrefValue::Type type) {
  switch (type) {
    case PrefValue::Type::kInt:
      return "a number";
    case PrefValue::Type::kBool:
      return "true or false";
    case PrefValue::Type::kString:
      break;
  }
  return "a string";
}

std::string ShowValue(const PrefValue& v) {
  switch (v.type) {
    case PrefValue::Type::kInt:
      return std::to_string(v.number);
    case PrefValue::Type::kBool:
      return v.flag ? "true" : "false";
    case PrefValue::Type::kString:
      break;
  }
  return "\"" + v.text + "\"";
}

PrefValue StringValue(std::string text) {
  PrefValue v;
  v.text = std::move(text);
  return v;
}

PrefValue IntValue(int number) {
  PrefValue v;
  v.type = PrefValue::Type::kInt;
  v.number = number;
  return v;
}

PrefValue BoolValue(bool flag) {
  PrefValue v;
  v.type = PrefValue::Type::kBool;
  v.flag = flag;
  return v;
}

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

  ParsedPrefsFile Run() {
    ParsedPrefsFile out;
    // Firefox reads a NUL as the end of the file (a file cut short by a
    // crash often ends in a run of them).
    m_text = m_text.substr(0, m_text.find('\0'));
    while (SkipBlanks()) {
      const int line = m_line;
      std::string error;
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
  char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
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

  std::string Word() {
    std::string word;
    while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_')) {
      word += Peek();
      Advance();
    }
    return word;
  }

  bool Expect(char c, std::string& error) {
    SkipBlanks();
    if (Peek() != c) {
      error = std::string("expected '") + c + "'";
      return false;
    }
    Advance();
    return true;
  }

  bool Hex(int digits, uint32_t& value, std::string& error) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = Peek();
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        error = "bad escape in a string";
        return false;
      }
      value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                           : (std::tolower(c) - 'a' + 10));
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
    const std::string word = Word();
    if (word == "true" || word == "false") {
      value.type = PrefValue::Type::kBool;
      value.flag = word == "true";
      return true;
    }
    error = "expected a value";
    return false;
  }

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
    return Expect(')', error) && Expect(';', error);
  }

  // After an error: on past the next ';', as Firefox does.
  void Recover() {
    while (!AtEnd() && Peek() != ';') Advance();
    if (!AtEnd()) Advance();
  }

  std::string_view m_text;
  size_t m_pos { 0 };
  int m_line { 1 };
};

// "host:port" of a policy value; nothing (with a line) when it is not one.
std::optional<HostPort> PolicyAddress(const std::string& value, const char* key, Diagnostics& diagnostics) {
  std::optional<HostPort> parsed = ParseHostPort(value);
  if (!parsed) diagnostics.Report("FirefoxPrefs: policy Proxy %s \"%s\" is not a host and port, ignored", key,
                                  value.c_str());
  return parsed;
}

// Whether `url` starts with a scheme ("http:", "file:"), as a URL must.
bool HasUrlScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The install folders whose distribution/policies.json Firefox reads.
std::vector<std::string> InstallFolders(FirefoxInstall install) {
  switch (install) {
    case FirefoxInstall::kSnap:
      return {"/snap/firefox/current/usr/lib/firefox"};
    case FirefoxInstall::kFlatpak:
      return {"/var/lib/flatpak/app/org.mozilla.firefox/current/active/files/lib/firefox"};
    case FirefoxInstall::kNative:
      break;
  }
  return {"/usr/lib/firefox", "/usr/lib/firefox-esr", "/usr/lib64/firefox", "/opt/firefox"};
}

}  // namespace

ParsedPrefsFile ParsePrefsText(std::string_view text) { return PrefsParser(text).Run(); }

FirefoxPrefLayers::FirefoxPrefLayers() {
  const std::string builtIn = "Firefox's default";
  Set(m_defaults, "network.proxy.type", IntValue(5), builtIn);
  Set(m_defaults, "network.proxy.http_port", IntValue(0), builtIn);
  Set(m_defaults, "network.proxy.ssl_port", IntValue(0), builtIn);
  Set(m_defaults, "network.proxy.socks_port", IntValue(0), builtIn);
  Set(m_defaults, "network.proxy.socks_version", IntValue(5), builtIn);
  Set(m_defaults, "network.proxy.socks_remote_dns", BoolValue(false), builtIn);
  Set(m_defaults, "network.proxy.allow_hijacking_localhost", BoolValue(false), builtIn);
  for (const char* name : {"network.proxy.http", "network.proxy.ssl", "network.proxy.socks",
                           "network.proxy.no_proxies_on", "network.proxy.autoconfig_url"}) {
    Set(m_defaults, name, StringValue(""), builtIn);
  }
}

void FirefoxPrefLayers::Set(std::map<std::string, Setting>& layer, const std::string& name, PrefValue value,
                            const std::string& origin) {
  layer[name] = Setting{std::move(value), origin};
}

void FirefoxPrefLayers::AddPrefsFile(std::string_view text, const std::string& origin, Diagnostics& diagnostics) {
  const ParsedPrefsFile parsed = ParsePrefsText(text);
  for (const std::string& error : parsed.errors) {
    diagnostics.Report("FirefoxPrefs: %s %s, statement skipped", origin.c_str(), error.c_str());
  }
  for (const ParsedPref& pref : parsed.prefs) {
    // prefs.js and user.js are user preference files: Firefox takes only
    // user_pref() from them and skips pref() and sticky_pref() as errors.
    if (!pref.user) {
      diagnostics.Report("FirefoxPrefs: %s line %d: only user_pref() counts in a user preference file, statement "
                         "skipped",
                         origin.c_str(), pref.line);
      continue;
    }
    const KnownPref* known = FindKnown(pref.name);
    if (known == nullptr) continue;
    if (pref.value.type != known->type) {
      diagnostics.Report("FirefoxPrefs: %s line %d: %s must be %s, ignored", origin.c_str(), pref.line,
                         pref.name.c_str(), TypeName(known->type));
      continue;
    }
    Set(m_user, pref.name, pref.value, origin + " line " + std::to_string(pref.line));
  }
}

void FirefoxPrefLayers::AddPolicies(std::string_view text, const std::string& origin, Diagnostics& diagnostics) {
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    diagnostics.Report("FirefoxPrefs: %s is not valid JSON, no policy applied", origin.c_str());
    return;
  }
  const auto policies = doc.find("policies");
  if (policies == doc.end() || !policies->is_object()) {
    diagnostics.Report("FirefoxPrefs: %s has no \"policies\" object", origin.c_str());
    return;
  }
  const auto proxy = policies->find("Proxy");
  if (proxy == policies->end()) {
    diagnostics.Report("FirefoxPrefs: %s sets no Proxy policy", origin.c_str());
    return;
  }
  // Firefox checks the whole policy against its schema and drops it when
  // any parameter is of the wrong kind.
  static const std::pair<const char*, nlohmann::json::value_t> kParameters[] = {
      {"Mode", nlohmann::json::value_t::string},
      {"Locked", nlohmann::json::value_t::boolean},
      {"AutoConfigURL", nlohmann::json::value_t::string},
      {"HTTPProxy", nlohmann::json::value_t::string},
      {"SSLProxy", nlohmann::json::value_t::string},
      {"SOCKSProxy", nlohmann::json::value_t::string},
      {"Passthrough", nlohmann::json::value_t::string},
      {"UseHTTPProxyForAllProtocols", nlohmann::json::value_t::boolean},
      {"UseProxyForDNS", nlohmann::json::value_t::boolean},
  };
  bool valid = proxy->is_object();
  if (valid) {
    for (const auto& [key, kind] : kParameters) {
      const auto found = proxy->find(key);
      if (found != proxy->end() && found->type() != kind) valid = false;
    }
    // The schema lists the versions Firefox takes, and an address for the
    // script: a SOCKSVersion of 6 or an AutoConfigURL without a scheme drops
    // the policy, not only that parameter.
    const auto version = proxy->find("SOCKSVersion");
    if (version != proxy->end() &&
        !(version->is_number() && (version->get<double>() == 4 || version->get<double>() == 5))) {
      valid = false;
    }
    const auto script = proxy->find("AutoConfigURL");
    if (valid && script != proxy->end() && !script->get<std::string>().empty() &&
        !HasUrlScheme(script->get<std::string>())) {
      valid = false;
    }
  }
  static const std::pair<const char*, int> kModes[] = {
      {"none", 0}, {"system", 5}, {"manual", 1}, {"autoDetect", 4}, {"autoConfig", 2}};
  std::optional<int> type;
  if (valid && proxy->contains("Mode")) {
    const std::string mode = (*proxy)["Mode"].get<std::string>();
    for (const auto& [name, value] : kModes) {
      if (mode == name) type = value;
    }
    if (!type) valid = false;
  }
  if (!valid) {
    diagnostics.Report("FirefoxPrefs: %s: the Proxy policy has invalid parameters, ignored", origin.c_str());
    return;
  }

  const bool locked = proxy->value("Locked", false);
  std::map<std::string, Setting>& layer = locked ? m_locked : m_defaults;
  const std::string from = origin + (locked ? " (policy, locked)" : " (policy)");
  // Firefox locks every proxy preference, not only those the policy names:
  // the others keep their defaults whatever the user set.
  if (locked) m_lockedOrigin = origin;
  diagnostics.Report("FirefoxPrefs: %s: Proxy policy%s", origin.c_str(),
                     locked ? " with Locked: it overrides the user's values, of every proxy preference"
                            : " without Locked: it sets defaults only");
  if (type) Set(layer, "network.proxy.type", IntValue(*type), from);
  if (const auto url = proxy->find("AutoConfigURL"); url != proxy->end()) {
    Set(layer, "network.proxy.autoconfig_url", StringValue(url->get<std::string>()), from);
  }
  if (const auto list = proxy->find("Passthrough"); list != proxy->end()) {
    Set(layer, "network.proxy.no_proxies_on", StringValue(list->get<std::string>()), from);
  }
  if (const auto dns = proxy->find("UseProxyForDNS"); dns != proxy->end()) {
    Set(layer, "network.proxy.socks_remote_dns", BoolValue(dns->get<bool>()), from);
  }
  if (const auto version = proxy->find("SOCKSVersion"); version != proxy->end()) {
    Set(layer, "network.proxy.socks_version", IntValue(static_cast<int>(version->get<double>())), from);
  }
  std::string http = proxy->value("HTTPProxy", std::string());
  std::string ssl = proxy->value("SSLProxy", std::string());
  std::string socks = proxy->value("SOCKSProxy", std::string());
  // "Also use this proxy for HTTPS" is a checkbox of the settings page; the
  // policy fills the secure proxy itself. SOCKS stays as it is: a SOCKS
  // proxy on the HTTP proxy's address would take every other scheme.
  if (!http.empty() && proxy->value("UseHTTPProxyForAllProtocols", false)) ssl = http;
  const std::pair<const char*, std::string*> kProxies[] = {{"http", &http}, {"ssl", &ssl}, {"socks", &socks}};
  for (const auto& [name, value] : kProxies) {
    if (value->empty()) continue;
    const std::string key = std::string("network.proxy.") + name;
    const std::optional<HostPort> address = PolicyAddress(*value, name, diagnostics);
    if (!address) continue;
    Set(layer, key, StringValue(address->host), from);
    if (address->port != 0) Set(layer, key + "_port", IntValue(address->port), from);
  }
}

bool FirefoxPrefLayers::LockedByPolicy(const std::string& name) const {
  // The one preference here that the policy does not lock.
  return !m_lockedOrigin.empty() && name != "network.proxy.allow_hijacking_localhost";
}

std::optional<FirefoxPrefLayers::Setting> FirefoxPrefLayers::Effective(const std::string& name) const {
  if (const auto locked = m_locked.find(name); locked != m_locked.end()) return locked->second;
  const bool lockedDefault = LockedByPolicy(name);
  if (const auto user = m_user.find(name); user != m_user.end() && !lockedDefault) return user->second;
  if (const auto fallback = m_defaults.find(name); fallback != m_defaults.end()) {
    Setting setting = fallback->second;
    if (lockedDefault) setting.origin += ", locked by " + m_lockedOrigin;
    return setting;
  }
  return std::nullopt;
}

FirefoxProxySettings FirefoxPrefLayers::Resolve(Diagnostics& diagnostics) const {
  FirefoxProxySettings s;
  struct Field {
    const char* name;
    std::string* text;
    int* number;
    bool* flag;
  };
  const Field fields[] = {
      {"network.proxy.type", nullptr, &s.type, nullptr},
      {"network.proxy.http", &s.http, nullptr, nullptr},
      {"network.proxy.http_port", nullptr, &s.http_port, nullptr},
      {"network.proxy.ssl", &s.ssl, nullptr, nullptr},
      {"network.proxy.ssl_port", nullptr, &s.ssl_port, nullptr},
      {"network.proxy.socks", &s.socks, nullptr, nullptr},
      {"network.proxy.socks_port", nullptr, &s.socks_port, nullptr},
      {"network.proxy.socks_version", nullptr, &s.socks_version, nullptr},
      {"network.proxy.socks_remote_dns", nullptr, nullptr, &s.socks_remote_dns},
      {"network.proxy.no_proxies_on", &s.no_proxies_on, nullptr, nullptr},
      {"network.proxy.autoconfig_url", &s.autoconfig_url, nullptr, nullptr},
      {"network.proxy.allow_hijacking_localhost", nullptr, nullptr, &s.allow_hijacking_localhost},
  };
  for (const Field& field : fields) {
    const std::optional<Setting> setting = Effective(field.name);
    if (!setting) continue;
    if (field.text != nullptr) *field.text = setting->value.text;
    if (field.number != nullptr) *field.number = setting->value.number;
    if (field.flag != nullptr) *field.flag = setting->value.flag;
    // Only values someone set are worth a line.
    const auto user = m_user.find(field.name);
    if (setting->origin != "Firefox's default" || std::string(field.name) == "network.proxy.type" ||
        user != m_user.end()) {
      diagnostics.Report("FirefoxPrefs: %s = %s (%s)", field.name, ShowValue(setting->value).c_str(),
                         setting->origin.c_str());
    }
    if (user != m_user.end() && LockedByPolicy(field.name) && !(user->second.value == setting->value)) {
      diagnostics.Report("FirefoxPrefs: %s = %s of %s is overridden by the locked policy", field.name,
                         ShowValue(user->second.value).c_str(), user->second.origin.c_str());
    }
  }
  return s;
}

FirefoxProxySettings ReadFirefoxProxySettings(const FirefoxProfile& profile, const Environment& env,
                                              const FileSystem& files, Diagnostics& diagnostics) {
  FirefoxPrefLayers layers;

  // The policy file: the machine's, else the install's.
  std::vector<std::string> candidates = {SystemPath(env, "/etc/firefox/policies/policies.json")};
  for (const std::string& folder : InstallFolders(profile.install)) {
    candidates.push_back(SystemPath(env, folder + "/distribution/policies.json"));
  }
  bool policyFound = false;
  for (const std::string& path : candidates) {
    if (!files.IsFile(path)) continue;
    std::string problem;
    const std::optional<std::string> text = files.ReadFile(path, kMaxPolicyBytes, &problem);
    if (!text) {
      diagnostics.Report("FirefoxPrefs: cannot read %s: %s", path.c_str(), problem.c_str());
    } else {
      layers.AddPolicies(*text, path, diagnostics);
    }
    policyFound = true;
    break;
  }
  if (!policyFound) diagnostics.Line("FirefoxPrefs: no policies.json");

  for (const char* name : {"prefs.js", "user.js"}) {
    const std::string path = profile.folder + "/" + name;
    if (!files.IsFile(path)) {
      diagnostics.Report("FirefoxPrefs: no %s in the profile", name);
      continue;
    }
    std::string problem;
    const std::optional<std::string> text = files.ReadFile(path, kMaxPrefsBytes, &problem);
    if (!text) {
      diagnostics.Report("FirefoxPrefs: cannot read %s: %s", path.c_str(), problem.c_str());
      continue;
    }
    diagnostics.Report("FirefoxPrefs: reading %s", path.c_str());
    layers.AddPrefsFile(*text, name, diagnostics);
  }
  return layers.Resolve(diagnostics);
}

namespace {

const char* TypeWords(int type) {
  switch (type) {
    case 1:
      return "manual proxy";
    case 2:
      return "proxy auto configuration";
    case 4:
      return "auto-detect (WPAD)";
    case 5:
      return "use system proxy settings";
    default:
      break;
  }
  return "direct connection";
}

}  // namespace

BrowserDecision DecideFirefox(const FirefoxProxySettings& s, const UrlParts& url) {
  BrowserDecision d;
  // Firefox checks no_proxies_on, <local> and the loopback rule before it
  // looks at the type, so they hold for a script, WPAD and the system
  // settings as much as for manual proxies.
  if (s.type == 1 || s.type == 2 || s.type == 4 || s.type == 5) {
    FirefoxBypassList bypass(s.no_proxies_on, s.allow_hijacking_localhost);
    std::string why;
    if (bypass.Bypasses(url, &why)) {
      d.kind = BrowserDecision::Kind::kEntries;
      d.entries = {ProxyEntry{}};
      d.why = std::string("Proxy Type: ") + TypeWords(s.type) + "; " + url.host + " is excluded by " +
              (why == "loopback" ? std::string("the loopback rule") : "no_proxies_on entry " + why);
      return d;
    }
  }
  switch (s.type) {
    case 1: {
      const bool http = url.scheme == "http" || url.scheme == "ws";
      const bool https = url.scheme == "https" || url.scheme == "wss";
      d.kind = BrowserDecision::Kind::kEntries;
      if (http && !s.http.empty() && s.http_port > 0) {
        d.entries = {ProxyEntry{ProxyKind::kHttp, s.http, s.http_port}};
        d.why = "Proxy Type: manual proxy; network.proxy.http for " + url.scheme;
      } else if (https && !s.ssl.empty() && s.ssl_port > 0) {
        d.entries = {ProxyEntry{ProxyKind::kHttp, s.ssl, s.ssl_port}};
        d.why = "Proxy Type: manual proxy; network.proxy.ssl for " + url.scheme;
      } else if (!s.socks.empty() && s.socks_port > 0) {
        // Firefox speaks version 5 only when socks_version says 5.
        d.entries = {ProxyEntry{s.socks_version == 5 ? ProxyKind::kSocks5 : ProxyKind::kSocks4, s.socks,
                                s.socks_port}};
        d.why = "Proxy Type: manual proxy; network.proxy.socks for " + url.scheme;
      } else {
        d.entries = {ProxyEntry{}};
        d.why = "Proxy Type: manual proxy; no proxy with a port for " + url.scheme + ": direct connection";
      }
      return d;
    }
    case 2:
      if (s.autoconfig_url.empty()) {
        d.why = "Proxy Type: proxy auto configuration, but network.proxy.autoconfig_url is empty";
        return d;
      }
      d.kind = BrowserDecision::Kind::kScript;
      d.script = s.autoconfig_url;
      d.why = "Proxy Type: proxy auto configuration (" + s.autoconfig_url + ")";
      return d;
    case 4:
      d.kind = BrowserDecision::Kind::kWpad;
      d.why = "Proxy Type: auto-detect (WPAD)";
      return d;
    case 5:
      d.kind = BrowserDecision::Kind::kSystem;
      d.why = "Proxy Type: use system proxy settings";
      return d;
    case 0:
    case 3:
      d.why = "Proxy Type: direct connection";
      break;
    default:
      d.why = "Proxy Type: unknown type " + std::to_string(s.type) + ": direct connection";
      break;
  }
  d.kind = BrowserDecision::Kind::kEntries;
  d.entries = {ProxyEntry{}};
  return d;
}

}  // namespace waypost::sources
