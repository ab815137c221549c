// Firefox's proxy preferences: the layers of defaults, user values and
// policy, and the reader that fills them from a profile (see the header).
// The defaults are those of Firefox on Linux, where "use system proxy
// settings" (type 5) is what a new profile gets. The file grammar is in
// firefox_pref_grammar.cc, the policy in firefox_policies.cc, and what the
// settings say for a URL in firefox_decision.cc.
#include "waypost/sources/firefox_prefs.h"

#include "waypost/core/proxy_source.h"
#include "waypost/platform/file_system.h"
#include "waypost/util/strings.h"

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

FirefoxPrefLayers::FirefoxPrefLayers() {
  const std::string builtIn = "Firefox's default";
  Set(m_defaults, "network.proxy.type", PrefValue::Int(5), builtIn);
  Set(m_defaults, "network.proxy.http_port", PrefValue::Int(0), builtIn);
  Set(m_defaults, "network.proxy.ssl_port", PrefValue::Int(0), builtIn);
  Set(m_defaults, "network.proxy.socks_port", PrefValue::Int(0), builtIn);
  Set(m_defaults, "network.proxy.socks_version", PrefValue::Int(5), builtIn);
  Set(m_defaults, "network.proxy.socks_remote_dns", PrefValue::Bool(false), builtIn);
  Set(m_defaults, "network.proxy.allow_hijacking_localhost", PrefValue::Bool(false), builtIn);
  for (const char* name : {"network.proxy.http", "network.proxy.ssl", "network.proxy.socks",
                           "network.proxy.no_proxies_on", "network.proxy.autoconfig_url"}) {
    Set(m_defaults, name, PrefValue::String(""), builtIn);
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
      diagnostics.Report(
          "FirefoxPrefs: %s line %d: only user_pref() counts in a user preference file, statement "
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
      diagnostics.Report("FirefoxPrefs: %s = %s (%s)", field.name, RedactCredentials(setting->value.Show()).c_str(),
                         setting->origin.c_str());
    }
    if (user != m_user.end() && LockedByPolicy(field.name) && !(user->second.value == setting->value)) {
      diagnostics.Report("FirefoxPrefs: %s = %s of %s is overridden by the locked policy", field.name,
                         RedactCredentials(user->second.value.Show()).c_str(), user->second.origin.c_str());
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

}  // namespace waypost::sources
