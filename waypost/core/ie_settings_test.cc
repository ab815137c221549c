// Internet Explorer's reader: where the four values are found, their
// precedence, and how ProxyServer is read for a URL.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "waypost/testing/fake_download.h"
#include "waypost/testing/detector_harness.h"

namespace waypost {
namespace {

using testing::Answer;
using testing::kIEKey;
using testing::DetectorHarness;
using testing::Www;

struct IECase {
  const char* label;
  std::optional<uint32_t> proxyEnable;
  const char* proxyServer;    // null: absent
  const char* proxyOverride;  // null: absent
  const char* url;
  int hostSize;
  Answer expected;
};

const IECase kCases[] = {
    // Nothing configured, or the manual proxy switched off.
    {"no values", std::nullopt, nullptr, nullptr, "http://www.example.com/", 1023, {1, "", 0}},
    {"switch off", 0, "proxy.corp:8080", nullptr, "http://www.example.com/", 1023, {1, "", 0}},
    {"switch absent", std::nullopt, "proxy.corp:8080", nullptr, "http://www.example.com/", 1023, {1, "", 0}},
    {"switch on, no server", 1, nullptr, nullptr, "http://www.example.com/", 1023, {1, "", 0}},
    // One host:port for every scheme.
    {"single entry", 1, "proxy.corp:8080", nullptr, "http://www.example.com/", 1023, {1, "proxy.corp", 8080}},
    {"single entry, https", 1, "proxy.corp:8080", nullptr, "https://www.example.com/", 1023,
     {1, "proxy.corp", 8080}},
    {"no colon", 1, "proxyonly", nullptr, "http://www.example.com/", 1023, {0, "", 0}},
    // A port that is no TCP port makes an entry that is not understood.
    {"colon, no port", 1, "proxy:", nullptr, "http://www.example.com/", 1023, {0, "", 0}},
    {"port overflows int", 1, "proxy:99999999999", nullptr, "http://x/", 1023, {0, "", 0}},
    {"port above 65535", 1, "proxy:83616", nullptr, "http://x/", 1023, {0, "", 0}},
    {"negative port", 1, "proxy:-47396", nullptr, "http://x/", 1023, {0, "", 0}},
    {"port zero", 1, "proxy:0", nullptr, "http://x/", 1023, {0, "", 0}},
    {"port with letters", 1, "proxy:80x", nullptr, "http://x/", 1023, {0, "", 0}},
    {"largest port", 1, "proxy:65535", nullptr, "http://x/", 1023, {1, "proxy", 65535}},
    // A scheme prefix and IPv6 literals, as browsers accept them.
    {"http scheme prefix", 1, "http://proxy.corp.example:8080", nullptr, "http://x/", 1023,
     {1, "proxy.corp.example", 8080}},
    {"http scheme prefix, trailing slash", 1, "http://proxy.corp.example:8080/", nullptr, "https://x/", 1023,
     {1, "proxy.corp.example", 8080}},
    {"socks scheme is no http proxy", 1, "socks5://s.example:1080", nullptr, "http://x/", 1023, {0, "", 0}},
    {"ipv6 literal", 1, "[2001:db8::1]:8080", nullptr, "http://x/", 1023, {1, "2001:db8::1", 8080}},
    {"ipv6 literal with scheme", 1, "http://[2001:db8::1]:8080", nullptr, "http://x/", 1023,
     {1, "2001:db8::1", 8080}},
    {"ipv6 literal without port", 1, "[2001:db8::1]", nullptr, "http://x/", 1023, {0, "", 0}},
    {"per scheme with scheme prefixes", 1, "http=http://p1:8080;https=[2001:db8::2]:443", nullptr, "https://x/",
     1023, {1, "2001:db8::2", 443}},
    {"per scheme, bad port of the chosen entry", 1, "http=p1:70000;https=p2:443", nullptr, "http://x/", 1023,
     {0, "", 0}},
    {"host cut to hostSize", 1, "proxy.corp:8080", nullptr, "http://x/", 4, {1, "prox", 8080}},
    // Per-scheme lists: "<scheme>=" anywhere in the text.
    {"per scheme https", 1, "http=p1:8080;https=p2:443;ftp=p3:21", nullptr, "https://x/", 1023, {1, "p2", 443}},
    {"per scheme http", 1, "http=p1:8080;https=p2:443;ftp=p3:21", nullptr, "http://x/", 1023, {1, "p1", 8080}},
    {"per scheme http after https", 1, "https=p2:443;http=p1:8080", nullptr, "http://x/", 1023,
     {1, "p1", 8080}},
    {"per scheme ftp", 1, "http=p1:8080;https=p2:443;ftp=p3:21", nullptr, "ftp://x/", 1023, {1, "p3", 21}},
    {"per scheme, none for the url", 1, "ftp=p3:21;gopher=p4:70", nullptr, "http://x/", 1023, {0, "", 0}},
    {"per scheme entry without port", 1, "http=p1;https=p2:443", nullptr, "http://x/", 1023, {0, "", 0}},
    {"scheme compared over 8 characters", 1, "abcdefgh=p8:88;x=y:1", nullptr, "abcdefghij://x/", 1023,
     {1, "p8", 88}},
    {"scheme case counts", 1, "HTTP=p1:8080;https=p2:443", nullptr, "http://x/", 1023, {0, "", 0}},
    {"url without colon takes the first entry", 1, "http=p1:8080;https=p2:443", nullptr, "www.example.com", 1023,
     {1, "http=p1", 8080}},
    {"one per-scheme entry is a host:port", 1, "http=p1:8080", nullptr, "https://x/", 1023, {1, "http=p1", 8080}},
    // ProxyOverride wins over everything.
    {"override pattern", 1, "proxy.corp:8080", "*.corp.lan;<local>", "http://intranet.corp.lan/", 1023, {1, "", 0}},
    {"override local", 1, "proxy.corp:8080", "*.corp.lan;<local>", "http://intranet/", 1023, {1, "", 0}},
    {"override misses", 1, "proxy.corp:8080", "*.corp.lan;<local>", "http://www.example.com/", 1023,
     {1, "proxy.corp", 8080}},
};

TEST(IESettingsTest, ReadsTheFourValues) {
  for (const IECase& c : kCases) {
    SCOPED_TRACE(c.label);
    DetectorHarness h;
    if (c.proxyEnable) h.registry->SetDword(RegistryRoot::kCurrentUser, kIEKey, "ProxyEnable", *c.proxyEnable);
    if (c.proxyServer) h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", c.proxyServer);
    if (c.proxyOverride) {
      h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyOverride", c.proxyOverride);
    }
    EXPECT_EQ(h.Detect(c.url, c.hostSize), c.expected);
  }
}

// ProxyEnable is its first four bytes, whatever type regedit gave it; shorter
// data counts its missing bytes as zero.
TEST(IESettingsTest, ProxyEnableIsItsFirstFourBytes) {
  struct Row {
    const char* label;
    uint32_t type;
    std::string data;
    bool on;
  };
  const Row rows[] = {
      {"dword 1", kRegDword, std::string("\x01\0\0\0", 4), true},
      {"dword 0", kRegDword, std::string(4, '\0'), false},
      {"high byte only", kRegDword, std::string("\0\0\0\x01", 4), true},
      {"fifth byte ignored", kRegBinary, std::string("\0\0\0\0\x01", 5), false},
      {"string \"1\"", kRegSz, std::string("1\0", 2), true},
      {"one byte 0", kRegBinary, std::string(1, '\0'), false},
      {"empty binary", kRegBinary, std::string(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DetectorHarness h;
    h.registry->Set(RegistryRoot::kCurrentUser, kIEKey, "ProxyEnable", RegistryValue{row.type, row.data});
    h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", "proxy.corp:8080");
    EXPECT_EQ(h.Detect("http://x/"), (row.on ? Answer{1, "proxy.corp", 8080} : Answer{1, "", 0}));
  }
}

// Each value is taken from the first of four places that has it.
TEST(IESettingsTest, FindsEachValueInTheFirstPlaceThatHasIt) {
  const std::string hardware = std::string("SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\") + kIEKey;
  struct Place {
    RegistryRoot root;
    std::string key;
  };
  const Place places[] = {{RegistryRoot::kCurrentUser, kIEKey},
                          {RegistryRoot::kLocalMachine, kIEKey},
                          {RegistryRoot::kClassesRoot, kIEKey},
                          {RegistryRoot::kLocalMachine, hardware}};
  for (size_t only = 0; only < 4; ++only) {
    SCOPED_TRACE("only place " + std::to_string(only + 1));
    DetectorHarness h;
    h.registry->SetDword(places[only].root, places[only].key, "ProxyEnable", 1);
    h.registry->SetString(places[only].root, places[only].key, "ProxyServer", "p" + std::to_string(only) + ":1");
    EXPECT_EQ(h.Detect("http://x/"), (Answer{1, "p" + std::to_string(only), 1}));
  }

  // The values combine across places; an earlier place wins for each value.
  DetectorHarness h;
  h.registry->SetString(places[3].root, places[3].key, "ProxyServer", "hardware:3");
  h.registry->SetString(places[1].root, places[1].key, "ProxyServer", "machine:2");
  h.registry->SetDword(places[2].root, places[2].key, "ProxyEnable", 1);
  h.registry->SetDword(places[3].root, places[3].key, "ProxyEnable", 0);
  EXPECT_EQ(h.Detect("http://x/"), (Answer{1, "machine", 2}));

  // Values past a kilobyte are read whole where they are found.
  h.registry->SetString(places[0].root, places[0].key, "ProxyServer",
                        "ftp=" + std::string(1100, 'u') + ":21;http=user:3");
  EXPECT_EQ(h.Detect("http://x/"), (Answer{1, "user", 3}));
}

TEST(IESettingsTest, ReadsLongListsWhole) {
  // A corporate exclusion list of some 1500 characters: its last entries
  // still send intranet hosts direct.
  std::string list;
  for (int i = 0; list.size() < 1500; ++i) list += "*.branch" + std::to_string(i) + ".corp.example;";
  list += "*.corp.lan;<local>";
  DetectorHarness h;
  h.registry->SetDword(RegistryRoot::kCurrentUser, kIEKey, "ProxyEnable", 1);
  h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", "proxy.corp:8080");
  h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyOverride", list);
  EXPECT_EQ(h.Detect("http://build.corp.lan/"), (Answer{1, "", 0}));
  EXPECT_EQ(h.Detect("http://intranet/"), (Answer{1, "", 0}));
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "proxy.corp", 8080}));
}

TEST(IESettingsTest, ReportsEachStep) {
  DetectorHarness h;
  h.registry->SetDword(RegistryRoot::kCurrentUser, kIEKey, "ProxyEnable", 1);
  h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", "http=p1:8080;https=p2:443;ftp=p3:21");
  h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyOverride", "*.corp.lan; <local>");

  EXPECT_EQ(h.Detect("https://secure.example.com/login"), (Answer{1, "p2", 443}));
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "GetProxy: Detecting proxy for 'https://secure.example.com/login",
                           "Default browser = Internet Explorer",
                           "Manual proxy setting: 'http=p1:8080;https=p2:443;ftp=p3:21'",
                           "Manual proxy detected: host=p2, port=443;ftp=p3:21",
                           "GetProxy done:  proxy='p2', port=443,  retval=1",
                       }));

  EXPECT_EQ(h.Detect("http://build.corp.lan/"), (Answer{1, "", 0}));
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "GetProxy: Detecting proxy for 'http://build.corp.lan/",
                           "Default browser = Internet Explorer",
                           "Proxy bypassed because server matches exclusion list: '.corp.lan'",
                           "GetProxy done:  proxy='', port=0,  retval=1",
                       }));

  EXPECT_EQ(h.Detect("gopher://archive.example.org/"), (Answer{0, "", 0}));
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "GetProxy: Detecting proxy for 'gopher://archive.example.org/",
                           "Default browser = Internet Explorer",
                           "Manual proxy setting: 'http=p1:8080;https=p2:443;ftp=p3:21'",
                           "GetProxy done:  proxy='', port=0,  retval=0",
                       }));

  h.registry->SetDword(RegistryRoot::kCurrentUser, kIEKey, "ProxyEnable", 0);
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "", 0}));
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "GetProxy: Detecting proxy for 'http://www.example.com/",
                           "Default browser = Internet Explorer",
                           "No proxy detected.  Must be direct connection.",
                           "GetProxy done:  proxy='', port=0,  retval=1",
                       }));
}

// An automatic configuration script decides alone, even with the manual proxy
// switched on; only ProxyOverride comes first.
TEST(IESettingsTest, AutomaticConfigurationDecidesAlone) {
  struct Row {
    const char* label;
    const char* autoConfigUrl;
    const char* proxyOverride;  // null: absent
    const char* url;
    Answer expected;
    std::vector<std::string> downloads;
  };
  const Row rows[] = {
      {"script", "http://wpad.corp.lan/proxy.pac", nullptr, "http://www.example.com/",
       {1, "proxy.corp.lan", 8080}, {"http://wpad.corp.lan/proxy.pac"}},
      {"script, secure", "http://wpad.corp.lan/proxy.pac", nullptr, "https://www.example.com/",
       {1, "secure-proxy.corp.lan", 8443}, {"http://wpad.corp.lan/proxy.pac"}},
      {"script says direct", "http://wpad.corp.lan/proxy.pac", nullptr, "http://intranet/",
       {1, "", 0}, {"http://wpad.corp.lan/proxy.pac"}},
      {"no scheme", "wpad.corp.lan/proxy.pac", nullptr, "http://www.example.com/", {1, "proxy.corp.lan", 8080},
       {"http://wpad.corp.lan/proxy.pac"}},
      {".ins file", "http://wpad.corp.lan/corp.ins", nullptr, "https://www.example.com/",
       {1, "secure-proxy.corp.lan", 8443}, {"http://wpad.corp.lan/corp.ins", "http://wpad.corp.lan/proxy.pac"}},
      // Failures give their code; the manual proxy is never the fallback.
      {"download fails", "http://wpad.corp.lan/missing.pac", nullptr, "http://www.example.com/", {-2, "", 0},
       {"http://wpad.corp.lan/missing.pac"}},
      {"script does not compile", "http://wpad.corp.lan/broken.pac", nullptr, "http://www.example.com/",
       {-99, "", 0}, {"http://wpad.corp.lan/broken.pac"}},
      // A SOCKS answer cannot be handed on: undetermined, never a direct
      // connection the script did not ask for.
      {"socks answer", "http://wpad.corp.lan/socks.pac", nullptr, "http://www.example.com/", {0, "", 0},
       {"http://wpad.corp.lan/socks.pac"}},
      // The exclusion list wins before anything is fetched.
      {"override first", "http://wpad.corp.lan/proxy.pac", "*.example.com", "http://www.example.com/", {1, "", 0},
       {}},
      // An empty value names no script: the manual proxy answers.
      {"empty value", "", nullptr, "http://www.example.com/", {1, "manual.corp.lan", 3128}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    waypost::testing::Downloads() = {};
    for (const char* name : {"proxy.pac", "corp.ins", "broken.pac", "socks.pac"}) {
      waypost::testing::Downloads().files[std::string("http://wpad.corp.lan/") + name] = Www(name);
    }
    DetectorHarness h(waypost::testing::FakeDownload);
    h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "AutoConfigURL", row.autoConfigUrl);
    h.registry->SetDword(RegistryRoot::kCurrentUser, kIEKey, "ProxyEnable", 1);
    h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", "manual.corp.lan:3128");
    if (row.proxyOverride) {
      h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyOverride", row.proxyOverride);
    }
    EXPECT_EQ(h.Detect(row.url), row.expected);
    EXPECT_EQ(waypost::testing::Downloads().calls, row.downloads);
  }
}

TEST(IESettingsTest, ReportsTheScriptsSteps) {
  waypost::testing::Downloads() = {};
  waypost::testing::Downloads().files["http://wpad.corp.lan/corp.ins"] = Www("corp.ins");
  waypost::testing::Downloads().files["http://wpad.corp.lan/proxy.pac"] = Www("proxy.pac");
  DetectorHarness h(waypost::testing::FakeDownload);
  h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "AutoConfigURL", "wpad.corp.lan/corp.ins");

  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{1, "proxy.corp.lan", 8080}));
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "GetProxy: Detecting proxy for 'http://www.example.com/",
                           "Default browser = Internet Explorer",
                           "Adding http:// prefix to the url",
                           "pac url: http://wpad.corp.lan/corp.ins",
                           "File is .ins, downloading to locate real PAC URL",
                           "Found AutoConfigJSURL: http://wpad.corp.lan/proxy.pac",
                           "GetProxyFromPAC succeeded.  proxy=proxy.corp.lan, port=8080.",
                           "GetProxy done:  proxy='proxy.corp.lan', port=8080,  retval=1",
                       }));

  h.registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "AutoConfigURL", "http://wpad.corp.lan/missing.pac");
  EXPECT_EQ(h.Detect("http://www.example.com/"), (Answer{-2, "", 0}));
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "GetProxy: Detecting proxy for 'http://www.example.com/",
                           "Default browser = Internet Explorer",
                           "pac url: http://wpad.corp.lan/missing.pac",
                           "Unable to download pac file, 404 Not Found",
                           "GetProxyFromPAC returned -2",
                           "GetProxy done:  proxy='', port=0,  retval=-2",
                       }));
}

}  // namespace
}  // namespace waypost
