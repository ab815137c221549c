// Chromium's reading of the desktop's settings (see the header).
#include "waypost/sources/chromium_reading.h"

#include <optional>
#include <string>
#include <vector>

#include "waypost/core/host_match.h"
#include "waypost/sources/bypass_rules.h"
#include "waypost/sources/proxy_text.h"
#include "waypost/util/strings.h"

namespace waypost::sources {

namespace {

// A proxy setting as Chromium's FixupProxyHostScheme and ProxyServer read it:
// the scheme and user information dropped, `kind` (HTTP, or SOCKS5 for a
// SOCKS setting; socks4:// written: SOCKS4) and the kind's default port.
std::optional<ProxyEntry> ChromiumProxy(const std::string& text, ProxyKind kind) {
  if (kind == ProxyKind::kSocks5 && StartsWithNoCase(TrimSpace(text), "socks4://")) kind = ProxyKind::kSocks4;
  const std::optional<ProxyText> parsed = SplitProxyText(text);
  if (!parsed || parsed->blank) return std::nullopt;
  return ProxyEntry{kind, AsciiLower(parsed->host), parsed->port.value_or(kind == ProxyKind::kHttp ? 80 : 1080)};
}

// GNOME's host and port keys, or KDE's value (port in the text).
std::optional<ProxyEntry> SettingProxy(std::string host, int port, ProxyKind kind) {
  // An empty host or a negative port means no proxy. Port 0 appends nothing, which leaves room for
  // a port inside the text or for the default: "p.example" with 3128 becomes "p.example:3128",
  // with 0 it ends at port 80 for HTTP.
  if (host.empty() || port < 0) return std::nullopt;
  if (port != 0) host += ":" + std::to_string(port);
  return ChromiumProxy(host, kind);
}

ProxyEntryList List(const std::optional<ProxyEntry>& entry) {
  return entry ? ProxyEntryList{*entry} : ProxyEntryList{};
}

// An empty member stands for a setting that is unset as well as for one that could not be read;
// ManualDecision treats both alike.
struct Manual {
  std::optional<ProxyEntry> http, https, ftp, socks;
};

// Per scheme, a scheme without its own proxy taking the SOCKS one (the
// fallback); SOCKS alone serves every scheme. Nullopt when nothing is usable.
std::optional<Decision> ManualDecision(const Manual& m, BypassRules bypass, std::string why) {
  // An empty rule set would count as an answer and keep ReadAsChromium from trying the
  // environment, so this case has to leave as nullopt.
  if (!m.http && !m.https && !m.ftp && !m.socks) return std::nullopt;
  ManualProxyRules rules;
  rules.http = List(m.http);
  rules.https = List(m.https);
  rules.ftp = List(m.ftp);
  rules.ws = rules.http;
  rules.wss = rules.https;
  rules.fallback = List(m.socks);
  return Decision::Manual(std::move(rules), std::move(bypass), std::move(why));
}

// A script URL as Chromium takes it: a bare path becomes file://, and
// Chromium fetches no script from a file, so the answer is direct. Nullopt
// when the text is no URL.
std::optional<Decision> AutoDecision(const std::string& url, const std::string& origin) {
  if (url.empty()) return Decision::Discovery(origin + ": no script URL: automatic discovery");
  // This test comes before the one for "://", since a bare path such as "/etc/proxy.pac" has no
  // "://" and would otherwise be turned down as no URL.
  if (url.front() == '/' || StartsWithNoCase(url, "file:")) {
    return Decision::Direct(origin + ": the script '" + url + "' is a file, which Chromium never fetches");
  }
  if (url.find("://") == std::string::npos) return std::nullopt;
  return Decision::Script(url, origin + ": the script at " + url);
}

// A nullopt from here, AutoDecision or ManualDecision sends ReadAsChromium on to the environment,
// while mode 'none' is a real answer that stops it.
std::optional<Decision> FromGnome(const GnomeSettings& g) {
  if (g.mode == "none") return Decision::Direct("GNOME: mode 'none'");
  if (g.mode == "auto") return AutoDecision(g.autoconfig_url, "GNOME");
  if (g.mode != "manual") return std::nullopt;
  Manual m;
  m.http = SettingProxy(g.http.host, g.http.port, ProxyKind::kHttp);
  m.https = SettingProxy(g.https.host, g.https.port, ProxyKind::kHttp);
  m.ftp = SettingProxy(g.ftp.host, g.ftp.port, ProxyKind::kHttp);
  m.socks = SettingProxy(g.socks.host, g.socks.port, ProxyKind::kSocks5);
  // With false the entries keep their written meaning, so "example.com" matches that host exactly;
  // KDE and the environment pass true and get suffix rules.
  return ManualDecision(m, ChromiumBypassRules(g.ignore_hosts, false), "GNOME: manual proxies");
}

// Splits at commas and blanks and drops empty pieces: "a, b" gives "a" and "b", because the blank
// after the comma makes end equal start.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    // When no separator is left, npos is cut down to the text's size, so the last piece is still
    // taken and the loop ends.
    const size_t end = std::min(text.find_first_of(", ", start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// At most nine digits and no sign, so std::stoi can neither throw nor overflow on text that
// passes.
bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<Decision> FromKde(const KdeSettings& k, const EnvironmentSettings& env) {
  const std::string* type = k.Find("ProxyType");
  if (type == nullptr) return std::nullopt;
  const std::string t(TrimSpace(*type));
  // Text that is no number counts as 0 and ends as direct below, unlike a missing key, which
  // leaves the choice to the environment.
  const int mode = IsNumber(t) ? std::stoi(t) : 0;
  if (mode == 2) {
    const std::string* script = k.Find("Proxy Config Script");
    return AutoDecision(script ? std::string(TrimSpace(*script)) : std::string(), "KDE");
  }
  if (mode == 3) return Decision::Discovery("KDE: ProxyType=3: automatic discovery");
  if (mode != 1 && mode != 4) return Decision::Direct("KDE: ProxyType=" + t);
  const bool indirect = mode == 4;
  // A value, or under ProxyType=4 the variable it names (socksProxy too:
  // Chromium would take that name for a host).
  auto value = [&](const char* key) -> std::string {
    const std::string* v = k.Find(key);
    if (v == nullptr) return {};
    std::string text(TrimSpace(*v));
    if (indirect && !text.empty()) {
      const std::string* named = env.FindOtherCaseToo(text);
      text = named ? std::string(TrimSpace(*named)) : std::string();
    }
    if (text.rfind("//:", 0) == 0) return {};
    // This also runs on a value taken from a variable. "p.example 3133" becomes "p.example:3133",
    // and the port survives because SettingProxy is called with 0.
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) text[blank] = ':';
    return text;
  };
  Manual m;
  m.http = SettingProxy(value("httpProxy"), 0, ProxyKind::kHttp);
  m.https = SettingProxy(value("httpsProxy"), 0, ProxyKind::kHttp);
  m.ftp = SettingProxy(value("ftpProxy"), 0, ProxyKind::kHttp);
  m.socks = SettingProxy(value("socksProxy"), 0, ProxyKind::kSocks5);
  std::vector<std::string> tokens;
  if (const std::string* list = k.Find("NoProxyFor")) {
    tokens = Tokens(*list);
    if (indirect) {
      // Under ProxyType=4 only the first token is used, as a variable name; that variable's value
      // is split in its place, and an unset one leaves no exceptions.
      const std::string* named = tokens.empty() ? nullptr : env.FindOtherCaseToo(tokens.front());
      tokens = named ? Tokens(*named) : std::vector<std::string>();
    }
  }
  BypassRules bypass = ChromiumBypassRules(tokens, true);
  if (const std::string* reversed = k.Find("ReversedException")) {
    const std::string r(TrimSpace(*reversed));
    // "1" and "01" switch the reversal on, "0" and "00" do not; without the key the field stays as
    // ChromiumBypassRules set it.
    bypass.reversed = r == "true" || (IsNumber(r) && r.find_first_not_of('0') != std::string::npos);
  }
  return ManualDecision(m, std::move(bypass),
                        indirect ? "KDE: ProxyType=4: proxies from the variables it names" : "KDE: ProxyType=1");
}

std::optional<ProxyEntry> EnvProxy(const EnvironmentSettings& env, const char* name, ProxyKind kind) {
  const std::string* value = env.FindOtherCaseToo(name);
  if (value == nullptr || value->empty()) return std::nullopt;
  return ChromiumProxy(*value, kind);
}

std::optional<Decision> FromEnvironment(const EnvironmentSettings& env) {
  if (const std::string* script = env.FindOtherCaseToo("auto_proxy")) {
    if (script->empty()) return Decision::Discovery("the environment: auto_proxy is empty: automatic discovery");
    // Once auto_proxy is set, the proxy variables are not consulted, even when its text is no URL.
    if (std::optional<Decision> d = AutoDecision(*script, "the environment")) return d;
    return Decision::Direct("the environment: auto_proxy '" + *script + "' is not a URL");
  }
  ManualProxyRules rules;
  std::string why;
  // An empty or unreadable all_proxy lands in the else branch, just like an unset one.
  if (std::optional<ProxyEntry> all = EnvProxy(env, "all_proxy", ProxyKind::kHttp)) {
    why = "the environment: all_proxy for every scheme";
    rules.fallback = List(all);
  } else {
    // These rules are filled without a fallback, so http_proxy alone leaves https without a proxy.
    const Manual m{EnvProxy(env, "http_proxy", ProxyKind::kHttp), EnvProxy(env, "https_proxy", ProxyKind::kHttp),
                   EnvProxy(env, "ftp_proxy", ProxyKind::kHttp), std::nullopt};
    if (m.http || m.https || m.ftp) {
      why = "the environment: the per-scheme variables";
      rules.http = List(m.http);
      rules.https = List(m.https);
      rules.ftp = List(m.ftp);
      rules.ws = rules.http;
      rules.wss = rules.https;
    } else {
      const std::string* version = env.FindOtherCaseToo("SOCKS_VERSION");
      const ProxyKind kind = version && *version == "4" ? ProxyKind::kSocks4 : ProxyKind::kSocks5;
      const std::optional<ProxyEntry> socks = EnvProxy(env, "SOCKS_SERVER", kind);
      if (!socks) {
        const std::string* list = env.FindOtherCaseToo("no_proxy");
        if (list && !list->empty()) return Decision::Direct("the environment: only no_proxy is set");
        return std::nullopt;
      }
      why = "the environment: SOCKS_SERVER for every scheme";
      rules.fallback = List(socks);
    }
  }
  std::vector<std::string> entries;
  // The list goes over as one unsplit entry, unlike KDE's tokens; ChromiumBypassRules separates
  // it.
  if (const std::string* list = env.FindOtherCaseToo("no_proxy")) entries.push_back(*list);
  return Decision::Manual(std::move(rules), ChromiumBypassRules(entries, true), why);
}

}  // namespace

Decision ReadAsChromium(const DesktopSettings& settings) {
  std::optional<Decision> decision;
  // Settings count only when the session's desktop matches them, so leftover GNOME values are
  // ignored elsewhere.
  if (settings.desktop == DesktopFamily::kGnome && settings.gnome) decision = FromGnome(*settings.gnome);
  if (settings.desktop == DesktopFamily::kKde && settings.kde) decision = FromKde(*settings.kde, settings.environment);
  if (!decision) decision = FromEnvironment(settings.environment);
  if (!decision) return Decision::Direct("no desktop settings and no proxy variable");
  return *decision;
}

}  // namespace waypost::sources
