#include "waypost/sources/environment_source.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "waypost/sources/manual_proxies.h"
#include "waypost/testing/source_harness.h"
#include "waypost/util/strings.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;

TEST(EnvironmentProxySourceTest, FollowsCurlsConventions) {
  struct Row {
    const char* label;
    std::map<std::string, std::string> env;
    const char* url;
    const char* expected;  // result and entries, see Describe
  } rows[] = {
      {"nothing set: direct", {}, "http://www.example.com/", "1 DIRECT"},
      {"http_proxy", {{"http_proxy", "http://p.example:3128"}}, "http://www.example.com/", "1 PROXY p.example:3128"},
      {"HTTP_PROXY is never read (CGI)", {{"HTTP_PROXY", "http://evil.example:1"}}, "http://w.example/", "1 DIRECT"},
      {"https_proxy for https",
       {{"https_proxy", "p2.example:8443"}, {"http_proxy", "p.example:3128"}},
       "https://w.example/",
       "1 PROXY p2.example:8443"},
      {"https never takes http_proxy", {{"http_proxy", "p.example:3128"}}, "https://w.example/", "1 DIRECT"},
      {"HTTPS_PROXY in upper case", {{"HTTPS_PROXY", "up.example:1"}}, "https://w.example/", "1 PROXY up.example:1"},
      {"lower case wins",
       {{"https_proxy", "low.example:2"}, {"HTTPS_PROXY", "up.example:1"}},
       "https://w.example/",
       "1 PROXY low.example:2"},
      {"empty counts as unset",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "up.example:1"}},
       "https://w.example/",
       "1 PROXY up.example:1"},
      {"ftp_proxy", {{"ftp_proxy", "f.example:21"}}, "ftp://files.example/", "1 PROXY f.example:21"},
      // WebSockets as curl reads them: ws_proxy, then http_proxy; wss_proxy,
      // then https_proxy; all_proxy last.
      {"ws takes http_proxy", {{"http_proxy", "p.example:3128"}}, "ws://chat.example/", "1 PROXY p.example:3128"},
      {"ws_proxy first",
       {{"ws_proxy", "w.example:81"}, {"http_proxy", "p.example:3128"}},
       "ws://chat.example/",
       "1 PROXY w.example:81"},
      {"wss takes HTTPS_PROXY",
       {{"HTTPS_PROXY", "s.example:8443"}, {"http_proxy", "p.example:3128"}},
       "wss://chat.example/",
       "1 PROXY s.example:8443"},
      {"wss never takes http_proxy",
       {{"http_proxy", "p.example:3128"}, {"ALL_PROXY", "a.example:8000"}},
       "wss://chat.example/",
       "1 PROXY a.example:8000"},
      {"WSS_PROXY in upper case",
       {{"WSS_PROXY", "ws2.example:82"}, {"https_proxy", "s.example:8443"}},
       "wss://chat.example/",
       "1 PROXY ws2.example:82"},
      {"all_proxy as fallback", {{"all_proxy", "a.example:8000"}}, "https://w.example/", "1 PROXY a.example:8000"},
      {"scheme proxy before all_proxy",
       {{"http_proxy", "p.example:3128"}, {"ALL_PROXY", "a.example:8000"}},
       "http://w.example/",
       "1 PROXY p.example:3128"},
      {"no port: 1080 as curl", {{"http_proxy", "p.example"}}, "http://w.example/", "1 PROXY p.example:1080"},
      {"https:// proxy: not for GetProxy",
       {{"http_proxy", "https://tls.example"}},
       "http://w.example/",
       "0 HTTPS tls.example:443"},
      {"user info dropped",
       {{"http_proxy", "http://u:secret@p.example:3128/"}},
       "http://w.example/",
       "1 PROXY p.example:3128"},
      {"IPv6 proxy", {{"http_proxy", "http://[2001:db8::5]:3128"}}, "http://w.example/", "1 PROXY [2001:db8::5]:3128"},
      // SOCKS alone: GetProxy cannot hand it out.
      {"socks5h all_proxy",
       {{"all_proxy", "socks5h://s.example:1080"}},
       "http://w.example/",
       "0 SOCKS5 s.example:1080"},
      {"socks4 http_proxy",
       {{"http_proxy", "socks4://s.example:1081"}},
       "http://w.example/",
       "0 SOCKS4 s.example:1081"},
      {"socks5 default port", {{"all_proxy", "socks5://s.example"}}, "http://w.example/", "0 SOCKS5 s.example:1080"},
      // A proxy curl cannot use fails the transfer: nothing to hand out, and
      // never all_proxy instead.
      {"unknown scheme", {{"http_proxy", "ftp://p.example:21"}}, "http://w.example/", "0"},
      {"bad port", {{"http_proxy", "p.example:99999"}, {"all_proxy", "a.example:1"}}, "http://w.example/", "0"},
      {"no_proxy before the unusable proxy",
       {{"http_proxy", "ftp://p.example:21"}, {"no_proxy", "w.example"}},
       "http://w.example/",
       "1 DIRECT"},
      {"socks:// is SOCKS4 to curl",
       {{"all_proxy", "socks://s.example"}},
       "http://w.example/",
       "0 SOCKS4 s.example:1080"},
      {"older KDE's blank is no proxy text to curl", {{"http_proxy", "p.example 3128"}}, "http://w.example/", "0"},
      // no_proxy.
      {"no_proxy suffix",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", ".corp.example"}},
       "http://wiki.corp.example/",
       "1 DIRECT"},
      {"no_proxy not a mere suffix",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "example.com"}},
       "http://nonexample.com/",
       "1 PROXY p.example:3128"},
      {"NO_PROXY upper case", {{"http_proxy", "p.example:3128"}, {"NO_PROXY", "*"}}, "http://w.example/", "1 DIRECT"},
      {"no_proxy wins over NO_PROXY",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "other"}, {"NO_PROXY", "*"}},
       "http://w.example/",
       "1 PROXY p.example:3128"},
      // '*' means every host only as the whole value, as in curl.
      {"no_proxy '*' inside a list is no wildcard",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "localhost,*"}},
       "http://w.example/",
       "1 PROXY p.example:3128"},
      {"no_proxy '*' inside a list, the other entries hold",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "localhost,*"}},
       "http://localhost/",
       "1 DIRECT"},
      {"no_proxy: the host the browser connects to",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", ".corp.example"}},
       "http://www.evil.example\\.corp.example/",
       "1 PROXY p.example:3128"},
      {"no_proxy CIDR",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "10.0.0.0/8"}},
       "http://10.2.3.4:8080/",
       "1 DIRECT"},
      {"no_proxy IPv6",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "::1,fd00::/8"}},
       "http://[fd12::7]/",
       "1 DIRECT"},
      // What curl's lib/noproxy.c has no rule for: ports, '*.' wildcards,
      // blanks as separators (the first blank ends the list).
      {"no_proxy host:port matches no host",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "w.example:8080"}},
       "http://w.example:8080/",
       "1 PROXY p.example:3128"},
      {"no_proxy '*.' is no wildcard",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "*.corp.example"}},
       "http://wiki.corp.example/",
       "1 PROXY p.example:3128"},
      {"no_proxy blanks around commas",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "a.example , w.example"}},
       "http://w.example/",
       "1 DIRECT"},
      {"no_proxy a blank ends the list",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "a.example w.example"}},
       "http://w.example/",
       "1 PROXY p.example:3128"},
      {"no_proxy trailing dots",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "corp.example."}},
       "http://wiki.corp.example./",
       "1 DIRECT"},
      {"no_proxy a bare address is that address",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "10.0.0.1"}},
       "http://10.0.0.12/",
       "1 PROXY p.example:3128"},
      {"no_proxy /0 on IPv4 is the address itself",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "0.0.0.0/0"}},
       "http://10.0.0.12/",
       "1 PROXY p.example:3128"},
      {"no_proxy names never match addresses",
       {{"http_proxy", "p.example:3128"}, {"no_proxy", "localhost"}},
       "http://127.0.0.1/",
       "1 PROXY p.example:3128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    SourceHarness h;
    for (const auto& [name, value] : row.env) h.env.Set(name, value);
    EnvironmentProxySource source;
    EXPECT_EQ(Describe(h.Detect(source, row.url)), row.expected) << h.diagnostics.All();
  }
}

TEST(EnvironmentProxySourceTest, ReportsEachVariableWithoutItsPassword) {
  SourceHarness h;
  h.env.Set("http_proxy", "http://alice:s3cret@p.example:3128");
  h.env.Set("https_proxy", "http://bob:s3cret#2/x@p.example:3128");  // unencoded: curl cannot use it either
  h.env.Set("no_proxy", "localhost");
  EnvironmentProxySource source;
  EXPECT_EQ(h.Detect(source, "http://localhost/").result, kAnswered);
  EXPECT_EQ(h.diagnostics.lines, (std::vector<std::string>{
                                     "DetectEnvironmentSettings: http_proxy='http://p.example:3128'",
                                     "DetectEnvironmentSettings: https_proxy='http://p.example:3128'",
                                     "DetectEnvironmentSettings: no_proxy='localhost'",
                                     "DetectEnvironmentSettings: the environment: curl refuses the proxy "
                                     "'http://p.example:3128': its transfers fail",
                                     "DetectEnvironmentSettings: localhost goes direct (localhost)",
                                 }));
  EXPECT_EQ(h.diagnostics.All().find("s3cret"), std::string::npos);
  // A refused proxy is named without its password too.
  SourceHarness refused;
  refused.env.Set("http_proxy", "gopher://carol:s3cret@g.example");
  EXPECT_EQ(refused.Detect(source, "http://w.example/").result, kUndetermined);
  EXPECT_NE(refused.diagnostics.All().find("curl refuses the proxy 'gopher://g.example'"), std::string::npos)
      << refused.diagnostics.All();
  EXPECT_EQ(refused.diagnostics.All().find("s3cret"), std::string::npos);
}

TEST(EnvironmentProxySourceTest, CutsTheHostToTheCallersSize) {
  SourceHarness h;
  h.env.Set("http_proxy", "http://proxy.corp.example:3128");
  EnvironmentProxySource source;
  ProxyRequest request;
  request.url = "http://w.example/";
  request.host_size = 5;
  const ProxyAnswer answer = source.Detect(request, h.services);
  EXPECT_EQ(answer.host, "proxy");
  EXPECT_EQ(answer.port, 3128);
  // The whole list keeps the whole name.
  EXPECT_EQ(answer.entries.front().host, "proxy.corp.example");
}

TEST(ParseProxyTextTest, ReadsTheFormsDesktopsWrite) {
  struct Row {
    const char* text;
    const char* expected;  // PAC words, or the problem
  } rows[] = {
      {"proxy.corp.example 3128", "PROXY proxy.corp.example:3128"},
      {"http://proxy.corp.example 3128", "PROXY proxy.corp.example:3128"},
      {"  http://p.example:8080/  ", "PROXY p.example:8080"},
      {"socks://s.example:1080", "SOCKS5 s.example:1080"},
      {"socks4a://s.example", "SOCKS4 s.example:1080"},
      {"[::1]", "PROXY [::1]:1080"},
      {"2001:db8::1", "PROXY [2001:db8::1]:1080"},
      {"p.example:0", "bad port"},
      {"p.example:80x", "bad port"},
      {"http://", "no host"},
      {"[::1", "unclosed '[' in the host"},
      {"pro\rxy:80", "bad character in the host"},
      {"gopher://g:70", "unknown proxy scheme"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string problem;
    const std::optional<ProxyEntry> entry = ParseProxyText(row.text, &problem);
    EXPECT_EQ(entry ? FormatProxyEntry(*entry) : problem, row.expected);
  }
  // Up to the last '@': a password may hold an unencoded '/' or '#'.
  EXPECT_EQ(RedactCredentials("http://u:p@h:1/x@y"), "http://y");
  EXPECT_EQ(RedactCredentials("http://u:pa#ss/wd@h:1"), "http://h:1");
  EXPECT_EQ(RedactCredentials("u:p@h:1"), "h:1");
  EXPECT_EQ(RedactCredentials("h:1"), "h:1");
}

}  // namespace
}  // namespace waypost
