// curl's reading of the environment as a table of settings -> decision. Rows
// name the part of curl they follow: lib/url.c (detect_proxy, parse_proxy)
// or what curl answered when the oracle (tests/oracle) asked it.
#include "waypost/sources/curl_reading.h"

#include <gtest/gtest.h>

namespace waypost::sources {
namespace {

// Fills in the environment alone and leaves the other settings at their defaults, which is enough
// for ReadAsCurl.
DesktopSettings Env(EnvironmentSettings env) {
  DesktopSettings s;
  s.environment = std::move(env);
  return s;
}

// Each row runs the whole path from variables to decision and compares its text form. Lists
// without an entry do not show in that text, so a row also proves what was not set: all_proxy
// alone gives only fallback=[...]. One variable can fill two lists, as http_proxy does for http
// and ws. In the NO_PROXY row the blank between the two names ends the list, so only a.example is
// left.
TEST(CurlReadingTest, Environment) {
  struct Row {
    const char* label;
    // Exactly the variables that are set; the process's own environment plays no part.
    EnvironmentSettings env;
    const char* expected;  // DescribeDecision()
  } rows[] = {
      {"detect_proxy: nothing set", {}, "direct"},
      {"detect_proxy: HTTP_PROXY is never read (oracle: env-lower-and-upper)",
       {{"HTTP_PROXY", "p.example:1"}},
       "direct"},
      {"detect_proxy: the scheme's variable, all_proxy for the rest, ws takes http_proxy",
       {{"http_proxy", "p.example:3128"}, {"ALL_PROXY", "a.example:8000"}},
       "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128] fallback=[PROXY a.example:8000]"},
      {"detect_proxy: wss takes HTTPS_PROXY",
       {{"HTTPS_PROXY", "s.example:8443"}},
       "manual https=[PROXY s.example:8443] wss=[PROXY s.example:8443]"},
      {"parse_proxy: no port is 1080 (oracle: env-no-scheme-no-port)",
       {{"http_proxy", "p.example"}},
       "manual http=[PROXY p.example:1080] ws=[PROXY p.example:1080]"},
      {"parse_proxy: https:// is an HTTPS proxy on 443 (oracle: env-https-proxy)",
       {{"https_proxy", "https://s.example"}},
       "manual https=[HTTPS s.example:443] wss=[HTTPS s.example:443]"},
      {"parse_proxy: socks:// is SOCKS4 (oracle: env-all-proxy-socks)",
       {{"all_proxy", "socks://s.example:1087"}},
       "manual fallback=[SOCKS4 s.example:1087]"},
      {"parse_proxy: socks5h:// is SOCKS5",
       {{"http_proxy", "socks5h://s.example"}},
       "manual http=[SOCKS5 s.example:1080] ws=[SOCKS5 s.example:1080]"},
      {"parse_proxy: another scheme fails the transfer, after no_proxy",
       {{"http_proxy", "gopher://g.example"}, {"no_proxy", "corp.example"}},
       "undetermined bypass=[domain corp.example]"},
      {"detect_proxy: no_proxy, else NO_PROXY",
       {{"http_proxy", "p:1"}, {"NO_PROXY", "a.example b.example"}},
       "manual http=[PROXY p:1] ws=[PROXY p:1] bypass=[domain a.example]"},
      {"detect_proxy: an empty variable is unset",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "s:1"}},
       "manual https=[PROXY s:1] wss=[PROXY s:1]"},
  };
  for (const Row& row : rows) {
    // Puts the row's label into a failure message, since all rows share one assertion.
    SCOPED_TRACE(row.label);
    // EXPECT rather than ASSERT, so one failing row does not keep the later ones from running.
    EXPECT_EQ(DescribeDecision(ReadAsCurl(Env(row.env))), row.expected);
  }
}

}  // namespace
}  // namespace waypost::sources
