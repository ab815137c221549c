// Chromium's reading as a table of settings -> decision. Each row names the
// part of Chromium it follows: proxy_config_service_linux.cc (pcsl) and its
// unit test (pcsl_unittest), the behaviour of the real browser where the
// oracle (tests/oracle) asked it.
#include "waypost/sources/chromium_reading.h"

#include <gtest/gtest.h>

namespace waypost::sources {
namespace {

DesktopSettings Gnome(GnomeSettings g, EnvironmentSettings env = {}) {
  DesktopSettings s;
  s.desktop = DesktopFamily::kGnome;
  s.gnome = std::move(g);
  s.environment = std::move(env);
  return s;
}

DesktopSettings Kde(KdeSettings k, EnvironmentSettings env = {}) {
  DesktopSettings s;
  s.desktop = DesktopFamily::kKde;
  s.kde = std::move(k);
  s.environment = std::move(env);
  return s;
}

DesktopSettings Env(EnvironmentSettings env) {
  DesktopSettings s;
  s.environment = std::move(env);
  return s;
}

GnomeSettings Manual(GnomeHost http, GnomeHost https = {}, GnomeHost socks = {}) {
  GnomeSettings g;
  g.mode = "manual";
  g.http = std::move(http);
  g.https = std::move(https);
  g.socks = std::move(socks);
  return g;
}

GnomeSettings Mode(const char* mode, const char* url = "") {
  GnomeSettings g;
  g.mode = mode;
  g.autoconfig_url = url;
  return g;
}

const EnvironmentSettings kEnvProxy{{"http_proxy", "http://env.example:3128"}};

struct Row {
  const char* label;
  DesktopSettings settings;
  const char* expected;  // Describe()
};

void Check(const Row& row) {
  SCOPED_TRACE(row.label);
  EXPECT_EQ(Describe(ChromiumReading(row.settings)), row.expected);
}

TEST(ChromiumReadingTest, Environment) {
  const Row rows[] = {
      {"pcsl GetConfigFromEnv: nothing set, direct", Env({}), "direct"},
      {"pcsl GetConfigFromEnv: per scheme, no fallback between them",
       Env({{"http_proxy", "http://p.example:3128"}}),
       "manual ftp=- http=PROXY p.example:3128 https=- ws=PROXY p.example:3128 wss=- others=-"},
      {"base/environment.cc: the upper-case name when the lower-case one is unset",
       Env({{"HTTP_PROXY", "p.example:1"}, {"https_proxy", "s.example:2"}}),
       "manual ftp=- http=PROXY p.example:1 https=PROXY s.example:2 ws=PROXY p.example:1 wss=PROXY s.example:2 "
       "others=-"},
      {"pcsl GetConfigFromEnv: auto_proxy before all_proxy",
       Env({{"auto_proxy", "http://wpad/proxy.pac"}, {"all_proxy", "a.example:1"}}),
       "script http://wpad/proxy.pac"},
      {"pcsl GetConfigFromEnv: an empty auto_proxy is auto-detection", Env({{"auto_proxy", ""}}), "wpad"},
      {"pcsl GetConfigFromEnv: all_proxy before the per-scheme variables, port 80 when none",
       Env({{"all_proxy", "all.example"}, {"http_proxy", "p.example:3128"}}), "manual others=PROXY all.example:80"},
      {"pcsl FixupProxyHostScheme: a variable's scheme is dropped (oracle: socks5:// is PROXY)",
       Env({{"all_proxy", "socks5://s.example:1086"}}), "manual others=PROXY s.example:1086"},
      {"pcsl FixupProxyHostScheme: https:// too, the user information dropped",
       Env({{"https_proxy", "https://u:pw@s.example"}}),
       "manual ftp=- http=- https=PROXY s.example:80 ws=- wss=PROXY s.example:80 others=-"},
      {"pcsl GetConfigFromEnv: SOCKS_SERVER last, SOCKS5", Env({{"SOCKS_SERVER", "s.example:1085"}}),
       "manual others=SOCKS5 s.example:1085"},
      {"pcsl GetConfigFromEnv: SOCKS_VERSION=4", Env({{"SOCKS_SERVER", "s.example"}, {"SOCKS_VERSION", "4"}}),
       "manual others=SOCKS4 s.example:1080"},
      {"pcsl GetConfigFromEnv: no_proxy rewritten to suffix rules",
       Env({{"all_proxy", "a.example:1"}, {"no_proxy", "example.com,10.0.0.0/8"}}),
       "manual others=PROXY a.example:1 bypass=chromium-suffix[example.com,10.0.0.0/8]"},
      {"pcsl GetConfigFromEnv: no_proxy alone is a direct configuration", Env({{"no_proxy", "*"}}), "direct"},
      {"pcsl GetProxyFromEnvVar: an empty variable is unset", Env({{"all_proxy", ""}, {"http_proxy", "p:1"}}),
       "manual ftp=- http=PROXY p:1 https=- ws=PROXY p:1 wss=- others=-"},
  };
  for (const Row& row : rows) Check(row);
}

TEST(ChromiumReadingTest, Gnome) {
  GnomeSettings ignoring = Manual({"p.example", 3128});
  ignoring.ignore_hosts = {"example.com", "*.corp.example", "10.0.0.0/8"};
  GnomeSettings notSame = Manual({"p.example", 3128});
  notSame.use_same_proxy = false;
  notSame.ftp = {"f.example", 2121};
  const Row rows[] = {
      {"pcsl GetConfigFromSettings: none is direct, the environment unread", Gnome(Mode("none"), kEnvProxy), "direct"},
      {"pcsl: an https URL without its proxy takes the SOCKS one, else direct (oracle: gnome-http-only)",
       Gnome(Manual({"p.example", 3128})),
       "manual ftp=- http=PROXY p.example:3128 https=- ws=PROXY p.example:3128 wss=- others=-"},
      {"pcsl: fallback_proxies is the SOCKS host, SOCKS5 (oracle: gnome-socks-fallback)",
       Gnome(Manual({"p.example", 3128}, {}, {"s.example", 1080})),
       "manual ftp=SOCKS5 s.example:1080 http=PROXY p.example:3128 https=SOCKS5 s.example:1080 "
       "ws=PROXY p.example:3128 wss=SOCKS5 s.example:1080 others=SOCKS5 s.example:1080"},
      {"pcsl: only SOCKS set serves every scheme", Gnome(Manual({}, {}, {"s.example", 1081})),
       "manual others=SOCKS5 s.example:1081"},
      {"pcsl FixupProxyHostScheme: socks4:// in the SOCKS host", Gnome(Manual({}, {}, {"socks4://s.example", 1081})),
       "manual others=SOCKS4 s.example:1081"},
      {"pcsl GetProxyFromSettings: port 0 means the scheme's default (oracle: gnome-port-0)",
       Gnome(Manual({"p.example", 0})),
       "manual ftp=- http=PROXY p.example:80 https=- ws=PROXY p.example:80 wss=- others=-"},
      {"pcsl SettingGetterImplGSettings: use-same-proxy is never read", Gnome(notSame),
       "manual ftp=PROXY f.example:2121 http=PROXY p.example:3128 https=- ws=PROXY p.example:3128 wss=- others=-"},
      {"pcsl: ignore-hosts as written, no suffix rewrite (oracle: gnome-ignore-hosts)", Gnome(ignoring),
       "manual ftp=- http=PROXY p.example:3128 https=- ws=PROXY p.example:3128 wss=- others=- "
       "bypass=chromium[example.com,*.corp.example,10.0.0.0/8]"},
      {"pcsl: manual without a usable proxy falls back to the environment (oracle: gnome-manual-empty)",
       Gnome(Mode("manual"), kEnvProxy),
       "manual ftp=- http=PROXY env.example:3128 https=- ws=PROXY env.example:3128 wss=- others=-"},
      {"pcsl: auto without a URL is auto-detection", Gnome(Mode("auto")), "wpad"},
      {"pcsl: auto with a URL", Gnome(Mode("auto", "http://wpad/proxy.pac")), "script http://wpad/proxy.pac"},
      {"oracle gnome-auto-bare-path: a bare path becomes file://, which Chromium never fetches",
       Gnome(Mode("auto", "/etc/proxy.pac")), "direct"},
      {"oracle gnome-auto-file-url: a file:// URL likewise", Gnome(Mode("auto", "file:///etc/proxy.pac")),
       "direct"},
      {"pcsl: an unknown mode hands over to the environment", Gnome(Mode("weird"), kEnvProxy),
       "manual ftp=- http=PROXY env.example:3128 https=- ws=PROXY env.example:3128 wss=- others=-"},
  };
  for (const Row& row : rows) Check(row);
  // GNOME's settings count in a GNOME session only.
  DesktopSettings other = Gnome(Manual({"p.example", 3128}), kEnvProxy);
  other.desktop = DesktopFamily::kOther;
  EXPECT_EQ(Describe(ChromiumReading(other)),
            "manual ftp=- http=PROXY env.example:3128 https=- ws=PROXY env.example:3128 wss=- others=-");
}

TEST(ChromiumReadingTest, Kde) {
  const Row rows[] = {
      {"pcsl SettingGetterImplKDE: no ProxyType, the environment", Kde({{"httpProxy", "p:1"}}, kEnvProxy),
       "manual ftp=- http=PROXY env.example:3128 https=- ws=PROXY env.example:3128 wss=- others=-"},
      {"pcsl AddKDESetting: ProxyType=0 is direct", Kde({{"ProxyType", "0"}}, kEnvProxy), "direct"},
      {"pcsl AddKDESetting: an unknown ProxyType is direct", Kde({{"ProxyType", "x"}}, kEnvProxy), "direct"},
      {"pcsl_unittest KDEConfigParser: manual, NoProxyFor as suffix rules (oracle: kde-manual)",
       Kde({{"ProxyType", "1"}, {"httpProxy", "http://p.example:3128"}, {"NoProxyFor", "example.com,.corp.example"}}),
       "manual ftp=- http=PROXY p.example:3128 https=- ws=PROXY p.example:3128 wss=- others=- "
       "bypass=chromium-suffix[example.com,.corp.example]"},
      {"pcsl AddHostList: NoProxyFor apart by blanks too",
       Kde({{"ProxyType", "1"}, {"httpProxy", "p:1"}, {"NoProxyFor", "a.example b.example"}}),
       "manual ftp=- http=PROXY p:1 https=- ws=PROXY p:1 wss=- others=- bypass=chromium-suffix[a.example,b.example]"},
      {"pcsl AddProxy: older KDE's 'host port' (oracle: kde-blank-port)",
       Kde({{"ProxyType", "1"}, {"httpProxy", "p.example 3133"}}),
       "manual ftp=- http=PROXY p.example:3133 https=- ws=PROXY p.example:3133 wss=- others=-"},
      {"pcsl AddKDESetting: ReversedException", Kde({{"ProxyType", "1"}, {"httpProxy", "p:1"},
                                                     {"NoProxyFor", "a.example"}, {"ReversedException", "1"}}),
       "manual ftp=- http=PROXY p:1 https=- ws=PROXY p:1 wss=- others=- bypass-reversed=chromium-suffix[a.example]"},
      {"pcsl ResolveIndirect: ProxyType=4 tries the upper-case name (oracle: kde-env-indirect)",
       Kde({{"ProxyType", "4"}, {"httpProxy", "http_proxy"}, {"NoProxyFor", "no_proxy"}},
           {{"HTTP_PROXY", "http://e.example:3132"}, {"no_proxy", "corp.example"}}),
       "manual ftp=- http=PROXY e.example:3132 https=- ws=PROXY e.example:3132 wss=- others=- "
       "bypass=chromium-suffix[corp.example]"},
      {"pcsl ResolveIndirect: an unset variable is no proxy, then the environment",
       Kde({{"ProxyType", "4"}, {"httpProxy", "MY_PROXY"}}),
       "direct"},
      {"sound form: under ProxyType=4 socksProxy names a variable too (pcsl would take the name for a host)",
       Kde({{"ProxyType", "4"}, {"socksProxy", "SOCKS_PROXY"}}, {{"SOCKS_PROXY", "socks://s.example:1080"}}),
       "manual others=SOCKS5 s.example:1080"},
      {"pcsl: ProxyType=2 with a URL", Kde({{"ProxyType", "2"}, {"Proxy Config Script", "http://wpad/proxy.pac"}}),
       "script http://wpad/proxy.pac"},
      {"oracle kde-bare-path-script: a bare path is not fetched",
       Kde({{"ProxyType", "2"}, {"Proxy Config Script", "/etc/proxy.pac"}}), "direct"},
      {"pcsl GetConfigFromSettings: ProxyType=2 without a script is auto-detection", Kde({{"ProxyType", "2"}}),
       "wpad"},
      {"pcsl ResolveModeEffects: ProxyType=3 drops the script",
       Kde({{"ProxyType", "3"}, {"Proxy Config Script", "http://wpad/proxy.pac"}}), "wpad"},
  };
  for (const Row& row : rows) Check(row);
}

}  // namespace
}  // namespace waypost::sources
