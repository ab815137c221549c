// Firefox's "use system proxy settings" as a table of settings -> decision.
// Rows name the part of Firefox they follow: nsUnixSystemProxySettings.cpp
// (nsUSPS) and nsProtocolProxyService, or what Firefox ESR 153 answered when
// the oracle (tests/oracle) asked it.
#include "waypost/sources/firefox_reading.h"

#include <gtest/gtest.h>

namespace waypost::sources {
namespace {

// Only the GNOME settings must be given. std::nullopt stands for a machine without them, which
// differs from a GnomeSettings whose mode is "none", although both end in "direct" when no proxy
// variable is set. The environment starts empty, so a row that passes none tests GSettings alone.
// The desktop family has no effect on the reading; the KDE row passes it to hold that rule.
DesktopSettings With(std::optional<GnomeSettings> g, EnvironmentSettings env = {},
                     DesktopFamily desktop = DesktopFamily::kGnome) {
  DesktopSettings s;
  s.desktop = desktop;
  s.gnome = std::move(g);
  s.environment = std::move(env);
  return s;
}

// The hosts go by position: http, https, then SOCKS, so a SOCKS-only row needs two empty braces
// first. A host left at its default counts as no proxy, because GnomeProxy rejects an empty name.
// The ftp child has no parameter since Firefox's reading never consults it.
GnomeSettings Gnome(const char* mode, GnomeHost http = {}, GnomeHost https = {}, GnomeHost socks = {}) {
  GnomeSettings g;
  g.mode = mode;
  g.http = std::move(http);
  g.https = std::move(https);
  g.socks = std::move(socks);
  return g;
}

GnomeSettings Auto(const char* url) {
  GnomeSettings g = Gnome("auto");
  g.autoconfig_url = url;
  return g;
}

struct Row {
  const char* label;
  DesktopSettings settings;
  // The whole text is compared, so the order of schemes and bypass rules counts. The reason stored
  // with a decision is no part of it: rows with different reasons all expect plain "direct".
  const char* expected;  // DescribeDecision()
};

TEST(FirefoxReadingTest, GSettingsAndTheEnvironment) {
  GnomeSettings ignoring = Gnome("manual", {"p.example", 3128});
  // One entry for each form AddIgnoreHosts tells apart: an exact name, a suffix that loses its '*'
  // but keeps the dot, and an address block. They are added once per scheme, so three entries
  // become fifteen rules over five schemes.
  ignoring.ignore_hosts = {"example.com", "*.corp.example", "10.0.0.0/8"};
  // This one variable also serves ws, which tries http_proxy when ws_proxy is unset. With no
  // all_proxy, the schemes https, ftp and wss find nothing here and are left to GSettings.
  const EnvironmentSettings env{{"http_proxy", "http://env.example:3128"}};
  const Row rows[] = {
      {"nsUSPS GetPACURI: auto with a URL, before the environment (oracle: gnome-auto-url)",
       With(Auto("http://wpad/proxy.pac"), env), "script http://wpad/proxy.pac"},
      {"oracle gnome-auto-file-url: a file:// script is loaded", With(Auto("file:///etc/proxy.pac")),
       "script file:///etc/proxy.pac"},
      {"oracle gnome-auto-bare-path: a bare path is not", With(Auto("/etc/proxy.pac"), env), "direct"},
      {"nsUSPS GetProxyFromGSettings: auto without a URL is direct (oracle: gnome-auto-no-url-no-env)", With(Auto("")),
       "direct"},
      {"nsUSPS: none is direct", With(Gnome("none")), "direct"},
      {"nsUSPS: https takes the http proxy, then SOCKS (oracle: gnome-http-only-no-env)",
       With(Gnome("manual", {"p.example", 3128})), "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128]"},
      {"nsUSPS SetProxyResultFromGSettings: the SOCKS host is SOCKS, which is SOCKS4 (oracle: gnome-socks-only)",
       With(Gnome("manual", {}, {}, {"s.example", 1081})),
       "manual http=[SOCKS4 s.example:1081] https=[SOCKS4 s.example:1081] ftp=[SOCKS4 "
       "s.example:1081] ws=[SOCKS4 s.example:1081] wss=[SOCKS4 s.example:1081] fallback=[SOCKS4 "
       "s.example:1081]"},
      {"nsUSPS SetProxyResultFromGSettings: port 0 is off (oracle: gnome-port-0-no-env)",
       With(Gnome("manual", {"p.example", 0}, {"s.example", 3129})), "manual https=[PROXY s.example:3129]"},
      {"nsUSPS HostIgnoredByProxy: ignore-hosts (oracle: gnome-ignore-hosts-no-env)", With(ignoring),
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128] bypass=[exact example.com "
       "scheme=http, suffix .corp.example scheme=http, address 10.0.0.0/8 scheme=http, exact "
       "example.com scheme=https, suffix .corp.example scheme=https, address 10.0.0.0/8 "
       "scheme=https, exact example.com scheme=ftp, suffix .corp.example scheme=ftp, address "
       "10.0.0.0/8 scheme=ftp, exact example.com scheme=ws, suffix .corp.example scheme=ws, address "
       "10.0.0.0/8 scheme=ws, exact example.com scheme=wss, suffix .corp.example scheme=wss, address "
       "10.0.0.0/8 scheme=wss]"},
      {"oracle gnome-*: the environment before GSettings, each scheme on its own",
       With(Gnome("manual", {"p.example", 3128}), env),
       "manual http=[PROXY env.example:3128] https=[PROXY p.example:3128] ws=[PROXY "
       "env.example:3128]"},
      {"oracle gnome-none: the environment even when GSettings say none", With(Gnome("none"), env),
       "manual http=[PROXY env.example:3128] ws=[PROXY env.example:3128]"},
      {"oracle kde-none-gnome-keyfile-no-env: GSettings in a KDE session too",
       With(Gnome("manual", {"p.example", 3128}), {}, DesktopFamily::kKde),
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128]"},
      {"no GSettings, no variables: direct", With(std::nullopt), "direct"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DescribeDecision(ReadAsFirefox(row.settings)), row.expected);
  }
}

// A bare "manual" differs from "direct": an unusable variable still sets fromEnv, so the decision
// stays manual with empty lists, while variables the reading never looks up leave it direct. A
// usable all_proxy also becomes the fallback, through RouteFor with the scheme "all".
TEST(FirefoxReadingTest, Environment) {
  const Row rows[] = {
      {"nsUSPS GetEnvRetryUppercase: HTTP_PROXY when http_proxy is unset (oracle: env-lower-and-upper)",
       With(std::nullopt, {{"HTTP_PROXY", "http://up.example:3130"}}),
       "manual http=[PROXY up.example:3130] ws=[PROXY up.example:3130]"},
      {"nsUSPS GetProxyFromEnvironment: the scheme's variable, then all_proxy (oracle: env-all-proxy-first)",
       With(std::nullopt, {{"all_proxy", "http://all.example:1"}, {"http_proxy", "http://p.example:2"}}),
       "manual http=[PROXY p.example:2] https=[PROXY all.example:1] ftp=[PROXY all.example:1] "
       "ws=[PROXY p.example:2] wss=[PROXY all.example:1] fallback=[PROXY all.example:1]"},
      {"nsUSPS: only http:// proxies; a SOCKS all_proxy hands over (oracle: env-all-proxy-socks5)",
       With(std::nullopt, {{"all_proxy", "socks5://s.example:1086"}}), "manual"},
      {"oracle env-no-scheme-no-port: a proxy without http:// is none",
       With(std::nullopt, {{"http_proxy", "env.example:3128"}}), "manual"},
      {"nsProtocolProxyService: an http:// proxy without a port is on 80",
       With(std::nullopt, {{"https_proxy", "http://p.example"}}),
       "manual https=[PROXY p.example:80] wss=[PROXY p.example:80]"},
      {"oracle gnome-env-socks-all: an unusable variable hands over to GSettings",
       With(Gnome("manual", {"p.example", 3128}), {{"all_proxy", "socks5://s.example:1086"}}),
       "manual http=[PROXY p.example:3128] https=[PROXY p.example:3128]"},
      {"nsUSPS IsInNoProxyList: no_proxy, NO_PROXY too",
       With(std::nullopt, {{"http_proxy", "http://p.example:1"}, {"NO_PROXY", "example.com"}}),
       "manual http=[PROXY p.example:1] ws=[PROXY p.example:1] bypass=[suffix example.com "
       "scheme=http, suffix example.com scheme=ws]"},
      {"nsUSPS: auto_proxy and SOCKS_SERVER are not read",
       With(std::nullopt, {{"auto_proxy", "http://wpad/proxy.pac"}, {"SOCKS_SERVER", "s.example:1080"}}), "direct"},
  };
  for (const Row& row : rows) {
    // The label is printed with a failure, which would otherwise point at the same line for every
    // row. EXPECT_EQ lets the remaining rows run.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DescribeDecision(ReadAsFirefox(row.settings)), row.expected);
  }
}

}  // namespace
}  // namespace waypost::sources
