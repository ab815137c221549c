// Chromium's reading as a table of settings -> decision. Each row names the
// part of Chromium it follows: proxy_config_service_linux.cc (pcsl) and its
// unit test (pcsl_unittest), the behaviour of the real browser where the
// oracle (tests/oracle) asked it.
#include "waypost/sources/chromium_reading.h"

#include <gtest/gtest.h>

namespace waypost::sources {
namespace {

// Puts GNOME settings into a GNOME session, since ReadAsChromium looks at them only when the
// desktop family matches. The environment is empty unless a row passes one, so a row without it
// cannot pick up a proxy from there by accident.
DesktopSettings Gnome(GnomeSettings g, EnvironmentSettings env = {}) {
  DesktopSettings s;
  s.desktop = DesktopFamily::kGnome;
  s.gnome = std::move(g);
  s.environment = std::move(env);
  return s;
}

// The KDE counterpart of Gnome(). For ProxyType=4 rows the second argument also supplies the
// variables that the KDE values name, not just the settings to fall back on.
DesktopSettings Kde(KdeSettings k, EnvironmentSettings env = {}) {
  DesktopSettings s;
  s.desktop = DesktopFamily::kKde;
  s.kde = std::move(k);
  s.environment = std::move(env);
  return s;
}

// Neither GNOME nor KDE settings are filled in, so both desktop branches of ReadAsChromium are
// passed over and the environment alone decides.
DesktopSettings Env(EnvironmentSettings env) {
  DesktopSettings s;
  s.environment = std::move(env);
  return s;
}

// Arguments left out become empty hosts, which SettingProxy reads as no proxy. A row that wants
// only SOCKS therefore has to pass {} for the first two. There is no parameter for ftp or the
// ignore list; tests that need them set the fields afterwards.
GnomeSettings Manual(GnomeHost http, GnomeHost https = {}, GnomeHost socks = {}) {
  GnomeSettings g;
  g.mode = "manual";
  g.http = std::move(http);
  g.https = std::move(https);
  g.socks = std::move(socks);
  return g;
}

// Leaves every host empty. With "manual" this gives a configuration without a usable proxy, which
// is how the fallback to the environment is reached.
GnomeSettings Mode(const char* mode, const char* url = "") {
  GnomeSettings g;
  g.mode = mode;
  g.autoconfig_url = url;
  return g;
}

// A marker for where an answer came from: env.example appears in no desktop setting, so seeing it
// in the result shows that the environment was read, and a "direct" in a row that carries it shows
// that the desktop's settings won.
const EnvironmentSettings kEnvProxy{{"http_proxy", "http://env.example:3128"}};

// The outcome is compared in its described form, so a row pins the whole decision: a scheme
// missing from the text has no proxy list of its own, and an unexpected extra one fails the row
// too.
struct Row {
  const char* label;
  DesktopSettings settings;
  const char* expected;  // DescribeDecision()
};

void Check(const Row& row) {
  // All rows share the one EXPECT_EQ below, so the label in the trace is what tells which of them
  // failed. The expectation does not abort, and the remaining rows still run.
  SCOPED_TRACE(row.label);
  EXPECT_EQ(DescribeDecision(ReadAsChromium(row.settings)), row.expected);
}

// Covers the order in which FromEnvironment tries the variables: auto_proxy, all_proxy, the
// per-scheme ones, then SOCKS_SERVER. Rows about precedence set two variables at once and expect
// the earlier one to win, so changing the order of the branches shows up here.
TEST(ChromiumReadingTest, Environment) {
  const Row rows[] = {
      {"pcsl GetConfigFromEnv: nothing set, direct", Env({}), "direct"},
      {"pcsl GetConfigFromEnv: per scheme, no fallback between them", Env({{"http_proxy", "http://p.example:3128"}}),
       "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128] loopback=direct+link-local"},
      {"base/environment.cc: the upper-case name when the lower-case one is unset",
       Env({{"HTTP_PROXY", "p.example:1"}, {"https_proxy", "s.example:2"}}),
       "manual http=[PROXY p.example:1] https=[PROXY s.example:2] ws=[PROXY p.example:1] wss=[PROXY "
       "s.example:2] loopback=direct+link-local"},
      {"pcsl GetConfigFromEnv: auto_proxy before all_proxy",
       Env({{"auto_proxy", "http://wpad/proxy.pac"}, {"all_proxy", "a.example:1"}}), "script http://wpad/proxy.pac"},
      {"pcsl GetConfigFromEnv: an empty auto_proxy is auto-detection", Env({{"auto_proxy", ""}}), "discovery"},
      {"pcsl GetConfigFromEnv: all_proxy before the per-scheme variables, port 80 when none",
       Env({{"all_proxy", "all.example"}, {"http_proxy", "p.example:3128"}}),
       "manual fallback=[PROXY all.example:80] loopback=direct+link-local"},
      {"pcsl FixupProxyHostScheme: a variable's scheme is dropped (oracle: socks5:// is PROXY)",
       Env({{"all_proxy", "socks5://s.example:1086"}}),
       "manual fallback=[PROXY s.example:1086] loopback=direct+link-local"},
      {"pcsl FixupProxyHostScheme: https:// too, the user information dropped",
       Env({{"https_proxy", "https://u:pw@s.example"}}),
       "manual https=[PROXY s.example:80] wss=[PROXY s.example:80] loopback=direct+link-local"},
      {"pcsl GetConfigFromEnv: SOCKS_SERVER last, SOCKS5", Env({{"SOCKS_SERVER", "s.example:1085"}}),
       "manual fallback=[SOCKS5 s.example:1085] loopback=direct+link-local"},
      {"pcsl GetConfigFromEnv: SOCKS_VERSION=4", Env({{"SOCKS_SERVER", "s.example"}, {"SOCKS_VERSION", "4"}}),
       "manual fallback=[SOCKS4 s.example:1080] loopback=direct+link-local"},
      {"pcsl GetConfigFromEnv: no_proxy rewritten to suffix rules",
       Env({{"all_proxy", "a.example:1"}, {"no_proxy", "example.com,10.0.0.0/8"}}),
       "manual fallback=[PROXY a.example:1] bypass=[suffix example.com, address 10.0.0.0/8] "
       "loopback=direct+link-local"},
      {"pcsl GetConfigFromEnv: no_proxy alone is a direct configuration", Env({{"no_proxy", "*"}}), "direct"},
      {"pcsl GetProxyFromEnvVar: an empty variable is unset", Env({{"all_proxy", ""}, {"http_proxy", "p:1"}}),
       "manual http=[PROXY p:1] ws=[PROXY p:1] loopback=direct+link-local"},
  };
  for (const Row& row : rows) Check(row);
}

// Covers each mode of FromGnome, and the cases where it gives no answer and the environment takes
// over.
TEST(ChromiumReadingTest, Gnome) {
  // The three entries take three different forms in the result: a plain name stays exact, one with
  // a star becomes a pattern, and a range becomes an address rule. The same "example.com" in the
  // KDE and environment tables comes out as a suffix.
  GnomeSettings ignoring = Manual({"p.example", 3128});
  ignoring.ignore_hosts = {"example.com", "*.corp.example", "10.0.0.0/8"};
  // Differs from the default only in the flag and the ftp host. The row expects the ftp proxy to
  // appear and https to stay without one, so neither value of the flag may spread the http proxy
  // to other schemes.
  GnomeSettings notSame = Manual({"p.example", 3128});
  notSame.use_same_proxy = false;
  notSame.ftp = {"f.example", 2121};
  const Row rows[] = {
      {"pcsl GetConfigFromSettings: none is direct, the environment unread", Gnome(Mode("none"), kEnvProxy), "direct"},
      {"pcsl: an https URL without its proxy takes the SOCKS one, else direct (oracle: gnome-http-only)",
       Gnome(Manual({"p.example", 3128})),
       "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128] loopback=direct+link-local"},
      {"pcsl: fallback_proxies is the SOCKS host, SOCKS5 (oracle: gnome-socks-fallback)",
       Gnome(Manual({"p.example", 3128}, {}, {"s.example", 1080})),
       "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128] fallback=[SOCKS5 "
       "s.example:1080] loopback=direct+link-local"},
      {"pcsl: only SOCKS set serves every scheme", Gnome(Manual({}, {}, {"s.example", 1081})),
       "manual fallback=[SOCKS5 s.example:1081] loopback=direct+link-local"},
      {"pcsl FixupProxyHostScheme: socks4:// in the SOCKS host", Gnome(Manual({}, {}, {"socks4://s.example", 1081})),
       "manual fallback=[SOCKS4 s.example:1081] loopback=direct+link-local"},
      {"pcsl GetProxyFromSettings: port 0 means the scheme's default (oracle: gnome-port-0)",
       Gnome(Manual({"p.example", 0})),
       "manual http=[PROXY p.example:80] ws=[PROXY p.example:80] loopback=direct+link-local"},
      {"pcsl SettingGetterImplGSettings: use-same-proxy is never read", Gnome(notSame),
       "manual http=[PROXY p.example:3128] ftp=[PROXY f.example:2121] ws=[PROXY p.example:3128] "
       "loopback=direct+link-local"},
      {"pcsl: ignore-hosts as written, no suffix rewrite (oracle: gnome-ignore-hosts)", Gnome(ignoring),
       "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128] bypass=[exact example.com, "
       "pattern *.corp.example, address 10.0.0.0/8] loopback=direct+link-local"},
      {"pcsl: manual without a usable proxy falls back to the environment (oracle: gnome-manual-empty)",
       Gnome(Mode("manual"), kEnvProxy),
       "manual http=[PROXY env.example:3128] ws=[PROXY env.example:3128] loopback=direct+link-local"},
      {"pcsl: auto without a URL is auto-detection", Gnome(Mode("auto")), "discovery"},
      {"pcsl: auto with a URL", Gnome(Mode("auto", "http://wpad/proxy.pac")), "script http://wpad/proxy.pac"},
      {"oracle gnome-auto-bare-path: a bare path becomes file://, which Chromium never fetches",
       Gnome(Mode("auto", "/etc/proxy.pac")), "direct"},
      {"oracle gnome-auto-file-url: a file:// URL likewise", Gnome(Mode("auto", "file:///etc/proxy.pac")), "direct"},
      {"pcsl: an unknown mode hands over to the environment", Gnome(Mode("weird"), kEnvProxy),
       "manual http=[PROXY env.example:3128] ws=[PROXY env.example:3128] loopback=direct+link-local"},
  };
  for (const Row& row : rows) Check(row);
  // GNOME's settings count in a GNOME session only.
  DesktopSettings other = Gnome(Manual({"p.example", 3128}), kEnvProxy);
  // Only the desktop family changes, while the GNOME settings stay filled in. The result must then
  // be env.example and not p.example, which proves that the family is checked and not merely the
  // presence of settings.
  other.desktop = DesktopFamily::kOther;
  EXPECT_EQ(DescribeDecision(ReadAsChromium(other)),
            "manual http=[PROXY env.example:3128] ws=[PROXY env.example:3128] loopback=direct+link-local");
}

// Covers each ProxyType in FromKde, the two ways of writing a port, both list separators and the
// lookup of variables. A missing ProxyType and an unknown one are kept apart on purpose: the first
// reads the environment, the second is direct even though kEnvProxy is set.
TEST(ChromiumReadingTest, Kde) {
  const Row rows[] = {
      {"pcsl SettingGetterImplKDE: no ProxyType, the environment", Kde({{"httpProxy", "p:1"}}, kEnvProxy),
       "manual http=[PROXY env.example:3128] ws=[PROXY env.example:3128] loopback=direct+link-local"},
      {"pcsl AddKDESetting: ProxyType=0 is direct", Kde({{"ProxyType", "0"}}, kEnvProxy), "direct"},
      {"pcsl AddKDESetting: an unknown ProxyType is direct", Kde({{"ProxyType", "x"}}, kEnvProxy), "direct"},
      {"pcsl_unittest KDEConfigParser: manual, NoProxyFor as suffix rules (oracle: kde-manual)",
       Kde({{"ProxyType", "1"}, {"httpProxy", "http://p.example:3128"}, {"NoProxyFor", "example.com,.corp.example"}}),
       "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128] bypass=[suffix example.com, "
       "pattern *.corp.example] loopback=direct+link-local"},
      {"pcsl AddHostList: NoProxyFor apart by blanks too",
       Kde({{"ProxyType", "1"}, {"httpProxy", "p:1"}, {"NoProxyFor", "a.example b.example"}}),
       "manual http=[PROXY p:1] ws=[PROXY p:1] bypass=[suffix a.example, suffix b.example] "
       "loopback=direct+link-local"},
      {"pcsl AddProxy: older KDE's 'host port' (oracle: kde-blank-port)",
       Kde({{"ProxyType", "1"}, {"httpProxy", "p.example 3133"}}),
       "manual http=[PROXY p.example:3133] ws=[PROXY p.example:3133] loopback=direct+link-local"},
      {"pcsl AddKDESetting: ReversedException",
       Kde({{"ProxyType", "1"}, {"httpProxy", "p:1"}, {"NoProxyFor", "a.example"}, {"ReversedException", "1"}}),
       "manual http=[PROXY p:1] ws=[PROXY p:1] bypass=[suffix a.example] reversed "
       "loopback=direct+link-local"},
      {"pcsl ResolveIndirect: ProxyType=4 tries the upper-case name (oracle: kde-env-indirect)",
       Kde({{"ProxyType", "4"}, {"httpProxy", "http_proxy"}, {"NoProxyFor", "no_proxy"}},
           {{"HTTP_PROXY", "http://e.example:3132"}, {"no_proxy", "corp.example"}}),
       "manual http=[PROXY e.example:3132] ws=[PROXY e.example:3132] bypass=[suffix corp.example] "
       "loopback=direct+link-local"},
      {"pcsl ResolveIndirect: an unset variable is no proxy, then the environment",
       Kde({{"ProxyType", "4"}, {"httpProxy", "MY_PROXY"}}), "direct"},
      {"sound form: under ProxyType=4 socksProxy names a variable too (pcsl would take the name for a host)",
       Kde({{"ProxyType", "4"}, {"socksProxy", "SOCKS_PROXY"}}, {{"SOCKS_PROXY", "socks://s.example:1080"}}),
       "manual fallback=[SOCKS5 s.example:1080] loopback=direct+link-local"},
      {"pcsl: ProxyType=2 with a URL", Kde({{"ProxyType", "2"}, {"Proxy Config Script", "http://wpad/proxy.pac"}}),
       "script http://wpad/proxy.pac"},
      {"oracle kde-bare-path-script: a bare path is not fetched",
       Kde({{"ProxyType", "2"}, {"Proxy Config Script", "/etc/proxy.pac"}}), "direct"},
      {"pcsl GetConfigFromSettings: ProxyType=2 without a script is auto-detection", Kde({{"ProxyType", "2"}}),
       "discovery"},
      {"pcsl ResolveModeEffects: ProxyType=3 drops the script",
       Kde({{"ProxyType", "3"}, {"Proxy Config Script", "http://wpad/proxy.pac"}}), "discovery"},
  };
  for (const Row& row : rows) Check(row);
}

}  // namespace
}  // namespace waypost::sources
