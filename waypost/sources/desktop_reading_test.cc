// The desktops' own reading (no browser) as tables of settings -> decision;
// each row names the rule of gnome_source.h or kde_source.h it follows.
#include "waypost/sources/desktop_reading.h"

#include <gtest/gtest.h>

namespace waypost::sources {
namespace {

GnomeSettings Gnome(const char* mode, GnomeHost http = {}, GnomeHost https = {}, GnomeHost socks = {}) {
  GnomeSettings g;
  g.mode = mode;
  g.http = std::move(http);
  g.https = std::move(https);
  g.socks = std::move(socks);
  g.ignore_hosts = {};
  return g;
}

TEST(DesktopReadingTest, Gnome) {
  GnomeSettings url = Gnome("auto");
  url.autoconfig_url = "http://wpad/proxy.pac";
  GnomeSettings path = Gnome("auto");
  path.autoconfig_url = "/etc/proxy.pac";
  GnomeSettings notSame = Gnome("manual", {"p.example", 3128});
  notSame.use_same_proxy = false;
  GnomeSettings ftp = Gnome("manual", {"p.example", 3128});
  ftp.ftp = {"f.example", 2121};
  GnomeSettings ignoring = Gnome("manual", {"p.example", 3128});
  ignoring.ignore_hosts = {"localhost, 127.0.0.0/8",
                           "*.corp.example",
                           ".lan",
                           "build.example:8080",
                           "*.corp.*",
                           "[::1]:8080",
                           "10.0.0.0/33"};
  struct Row {
    const char* label;
    GnomeSettings settings;
    const char* expected;  // DescribeDecision()
  } rows[] = {
      {"gnome none: direct", Gnome("none"), "direct"},
      {"gnome auto without a URL: automatic discovery", Gnome("auto"), "discovery"},
      {"gnome auto: the script", url, "script http://wpad/proxy.pac"},
      {"gnome auto: a bare path is a local script", path, "script file:///etc/proxy.pac"},
      {"gnome manual: https takes the http proxy, ftp too (use-same-proxy)", Gnome("manual", {"p.example", 3128}),
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128] ftp=[PROXY p.example:3128] "
       "ws=[PROXY p.example:3128] wss=[PROXY p.example:3128]"},
      {"gnome manual: use-same-proxy false leaves ftp without", notSame,
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128] ws=[PROXY p.example:3128] "
       "wss=[PROXY p.example:3128]"},
      {"gnome manual: ftp's own proxy", ftp,
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128] ftp=[PROXY f.example:2121] "
       "ws=[PROXY p.example:3128] wss=[PROXY p.example:3128]"},
      {"gnome manual: the SOCKS child serves a scheme left without",
       Gnome("manual", {"p.example", 3128}, {}, {"s.example", 1080}),
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128] ftp=[PROXY p.example:3128] "
       "ws=[PROXY p.example:3128] wss=[PROXY p.example:3128] fallback=[SOCKS5 s.example:1080]"},
      {"gnome manual: socks4:// in the SOCKS host", Gnome("manual", {}, {}, {"socks4://s.example", 1081}),
       "manual fallback=[SOCKS4 s.example:1081]"},
      {"gnome manual: a host field's scheme and user are no part of the name",
       Gnome("manual", {"http://u:pw@p.example", 3128}),
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128] ftp=[PROXY p.example:3128] "
       "ws=[PROXY p.example:3128] wss=[PROXY p.example:3128]"},
      {"gnome manual: port 0 is no proxy", Gnome("manual", {"p.example", 0}), "manual"},
      {"gnome manual: ignore-hosts in the forms of desktop_reading.h", ignoring,
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128] ftp=[PROXY p.example:3128] "
       "ws=[PROXY p.example:3128] wss=[PROXY p.example:3128] bypass=[domain localhost, address "
       "127.0.0.0/8, domain corp.example, domain lan, domain build.example port=8080, pattern "
       "*.corp.*, address ::1 port=8080]"},
      {"gnome: an unknown mode is direct", Gnome("weird"), "direct"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DescribeDecision(ReadGnomeAsDesktop(row.settings)), row.expected);
  }
}

TEST(DesktopReadingTest, Kde) {
  struct Row {
    const char* label;
    KdeSettings settings;
    EnvironmentSettings env;
    const char* expected;  // DescribeDecision()
  } rows[] = {
      {"kde: no ProxyType is KDE's default, direct", {{"httpProxy", "p:1"}}, {}, "direct"},
      {"kde ProxyType=0: direct", {{"ProxyType", "0"}}, {}, "direct"},
      {"kde ProxyType=1: per scheme, SOCKS for the rest",
       {{"ProxyType", "1"},
        {"httpProxy", "http://p.example:3128"},
        {"httpsProxy", "s.example 3129"},
        {"socksProxy", "g.example:1080"}},
       {},
       "manual http=[PROXY p.example:3128] https=[PROXY s.example:3129] ws=[PROXY p.example:3128] "
       "wss=[PROXY s.example:3129] fallback=[SOCKS5 g.example:1080]"},
      {"kde ProxyType=1: NoProxyFor, ReversedException",
       {{"ProxyType", "1"},
        {"httpProxy", "p:1"},
        {"NoProxyFor", ".partner.example,203.0.113.0/24"},
        {"ReversedException", "true"}},
       {},
       "manual http=[PROXY p:1] ws=[PROXY p:1] bypass=[domain partner.example, address "
       "203.0.113.0/24] reversed"},
      {"kde ProxyType=4: the variables the values name",
       {{"ProxyType", "4"}, {"httpProxy", "MY_PROXY"}, {"httpsProxy", "UNSET"}, {"NoProxyFor", "MY_NO_PROXY"}},
       {{"MY_PROXY", "http://e.example:3132"}, {"MY_NO_PROXY", "corp.example"}},
       "manual http=[PROXY e.example:3132] ws=[PROXY e.example:3132] bypass=[domain corp.example]"},
      {"kde ProxyType=2: the script",
       {{"ProxyType", "2"}, {"Proxy Config Script", "http://wpad/proxy.pac"}},
       {},
       "script http://wpad/proxy.pac"},
      {"kde ProxyType=2: a bare path is a local script",
       {{"ProxyType", "2"}, {"Proxy Config Script", "/etc/p.pac"}},
       {},
       "script file:///etc/p.pac"},
      {"kde ProxyType=2 without a script: undetermined", {{"ProxyType", "2"}}, {}, "undetermined"},
      {"kde ProxyType=3: automatic discovery", {{"ProxyType", "3"}}, {}, "discovery"},
      {"kde: an unknown ProxyType is direct", {{"ProxyType", "7"}}, {}, "direct"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DescribeDecision(ReadKdeAsDesktop(row.settings, row.env)), row.expected);
  }
}

}  // namespace
}  // namespace waypost::sources
