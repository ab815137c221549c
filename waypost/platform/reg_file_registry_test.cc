// The registry read from files: regedit exports (version 5 in UTF-16LE as
// Windows writes them, REGEDIT4), Wine hives, files laid over one another,
// hostile files, refreshing, and the configuration from the environment.
#include "waypost/platform/reg_file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/reg_file_parser.h"
#include "waypost/testing/detector_harness.h"
#include "waypost/testing/temp_dir.h"

namespace waypost {
namespace {

using namespace std::string_literals;

constexpr RegistryRoot kHKCR = RegistryRoot::kClassesRoot;
constexpr RegistryRoot kHKCU = RegistryRoot::kCurrentUser;
constexpr RegistryRoot kHKLM = RegistryRoot::kLocalMachine;

constexpr char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kProfileSettings[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Microsoft\\Windows\\CurrentVersion\\"
    "Internet Settings";

std::string Fixture(const std::string& name) {
  return std::string(WAYPOST_SOURCE_DIR) + "/waypost/platform/testdata/" + name;
}

std::string ToolFixture(const std::string& name) {
  return std::string(WAYPOST_SOURCE_DIR) + "/tools/waypost/testdata/" + name;
}

RegistryValue Value(uint32_t type, std::string data) { return RegistryValue{type, std::move(data)}; }
// A REG_SZ as RegQueryValueExA hands it over: the text and its NUL.
RegistryValue Sz(const std::string& text) { return Value(kRegSz, text + '\0'); }
RegistryValue Dword(uint32_t n) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  return Value(kRegDword, bytes);
}

std::string Utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xff));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// DefaultConnectionSettings as Internet Explorer stores it: version, change
// counter, flags (3: direct and manual proxy), then length-prefixed proxy,
// bypass list and script URL (none here), then padding.
std::string ConnectionSettings(uint32_t counter, const std::string& proxy, const std::string& bypass) {
  auto le = [](uint32_t n) { return Dword(n).data; };
  return le(0x46) + le(counter) + le(3) + le(static_cast<uint32_t>(proxy.size())) + proxy +
         le(static_cast<uint32_t>(bypass.size())) + bypass + le(0) + std::string(32, '\0');
}

std::string Show(const std::optional<RegistryValue>& v) {
  if (!v) return "(absent)";
  std::string out = "type " + std::to_string(v->type) + " [";
  for (unsigned char c : v->data) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "]";
}

void ExpectValue(const RegistrySource& registry, RegistryRoot root, const std::string& key, const char* name,
                 const std::optional<RegistryValue>& want) {
  EXPECT_EQ(Show(registry.Read(root, key, name)), Show(want));
}

using waypost::testing::TempDir;

// The path of `name` in `dir`.
std::string PathIn(const TempDir& dir, const std::string& name) { return dir.path() + "/" + name; }

std::unique_ptr<RegFileRegistry> Open(const std::vector<std::string>& paths) {
  std::vector<RegistryFile> files;
  for (const std::string& path : paths) files.push_back(RegistryFile{path, std::nullopt});
  return std::make_unique<RegFileRegistry>(std::move(files));
}

// --- What each format yields --------------------------------------------------

struct ValueCase {
  const char* label;
  std::vector<std::string> files;
  RegistryRoot root;
  std::string key;
  const char* name;
  std::optional<RegistryValue> want;
};

TEST(RegFileRegistryTest, ReadsEachFormatAndLayersFiles) {
  const std::vector<std::string> utf16 = {Fixture("ie_settings_v5_utf16.reg")};
  const std::vector<std::string> layered = {Fixture("ie_settings_v5_utf16.reg"), Fixture("override.reg")};
  const std::vector<std::string> reversed = {Fixture("override.reg"), Fixture("ie_settings_v5_utf16.reg")};
  const std::vector<std::string> regedit4 = {Fixture("regedit4_netscape.reg")};
  const std::vector<std::string> wine = {Fixture("wine_system.reg"), Fixture("wine_user.reg")};
  const std::vector<std::string> wineAndExport = {Fixture("wine_system.reg"), Fixture("ie_settings_v5_utf16.reg")};
  const std::string connections = std::string(kInternetSettings) + "\\Connections";
  const std::string proxyList =
      "http=proxy.corp.example:8080;https=secure.corp.example:8443;ftp=proxy.corp.example:2121";

  const ValueCase cases[] = {
      // Version 5, UTF-16LE with BOM and CRLF, exactly as regedit writes it.
      {"v5 string", utf16, kHKCU, kInternetSettings, "ProxyServer", Sz(proxyList)},
      {"v5 dword", utf16, kHKCU, kInternetSettings, "ProxyEnable", Dword(1)},
      {"v5 key and name without case", utf16, kHKCU, "software\\MICROSOFT\\windows\\currentversion\\internet settings",
       "proxyserver", Sz(proxyList)},
      {"v5 key with extra backslashes", utf16, kHKCU,
       "\\Software\\\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\", "ProxyEnable", Dword(1)},
      {"v5 absent value", utf16, kHKCU, kInternetSettings, "ProxyServerX", std::nullopt},
      {"v5 absent key", utf16, kHKCU, "Software\\Nowhere", "ProxyServer", std::nullopt},
      {"v5 hex over nine lines", utf16, kHKCU, connections, "DefaultConnectionSettings",
       Value(kRegBinary, ConnectionSettings(7, proxyList, "*.corp.example;10.*;<local>"))},
      {"v5 default value", utf16, kHKCR, ".html", nullptr, Sz("htmlfile")},
      {"v5 escaped quotes and backslashes", utf16, kHKCR, "htmlfile\\shell\\open\\command", nullptr,
       Sz("\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome")},
      {"v5 HKCR lands in the machine's classes", utf16, kHKLM, "Software\\Classes\\.html", "Content Type",
       Sz("text/html")},
      {"v5 HKCR not in the user's classes", utf16, kHKCU, "Software\\Classes\\.html", nullptr, std::nullopt},
      {"v5 HKEY_CURRENT_CONFIG is the hardware profile", utf16, kHKLM, kProfileSettings, "ProxyEnable", Dword(0)},
      {"v5 hex(2) from UTF-16", utf16, kHKLM, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesPath",
       Value(kRegExpandSz, "%ProgramFiles%\0"s)},
      {"v5 hex(2) over five lines", utf16, kHKLM, "Software\\Microsoft\\Windows\\CurrentVersion", "DevicePath",
       Value(kRegExpandSz, "%SystemRoot%\\inf;%SystemRoot%\\System32\\DriverStore\0"s)},
      {"v5 hex(7) from UTF-16", utf16, kHKLM, "Software\\Contoso\\Conferencing", "Servers",
       Value(kRegMultiSz, "conf1.corp.example\0conf2.corp.example\0\0"s)},
      {"v5 non-ASCII text in UTF-8", utf16, kHKLM, "Software\\Contoso\\Conferencing", "Site",
       Sz("Z\xc3\xbcrich B\xc3\xbcro")},
      {"v5 dword with fewer digits of value", utf16, kHKLM, "Software\\Contoso\\Conferencing", "Port", Dword(0x1bb)},

      // A UTF-8 export with BOM laid over it: overrides and deletions.
      {"later dword wins", layered, kHKCU, kInternetSettings, "ProxyEnable", Dword(0)},
      {"untouched value stays", layered, kHKCU, kInternetSettings, "ProxyServer", Sz(proxyList)},
      {"deleted value", layered, kHKCU, kInternetSettings, "AutoConfigURL", std::nullopt},
      {"deleted key", layered, kHKCU, connections, "DefaultConnectionSettings", std::nullopt},
      {"lower-case key path overrides", layered, kHKLM, "Software\\Contoso\\Conferencing", "Port", Dword(0x50)},
      {"deleted hex(7)", layered, kHKLM, "Software\\Contoso\\Conferencing", "Servers", std::nullopt},
      {"HKCR: the user's class wins", layered, kHKCR, ".html", nullptr, Sz("FirefoxHTML")},
      {"HKCR: the machine's value shows through", layered, kHKCR, ".html", "Content Type", Sz("text/html")},
      {"HKCR write goes to the user's existing key", layered, kHKCR, ".html", "PerceivedType", Sz("document")},
      {"HKCR write leaves the machine's key", layered, kHKLM, "Software\\Classes\\.html", "PerceivedType", Sz("text")},
      {"HKCR new key goes to the machine", layered, kHKLM, "Software\\Classes\\FirefoxHTML\\shell\\open\\command",
       nullptr, Sz("\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -url \"%1\"")},

      // The same two files the other way round: the earlier file loses.
      {"reversed: earlier dword loses", reversed, kHKCU, kInternetSettings, "ProxyEnable", Dword(1)},
      {"reversed: deleted value comes back", reversed, kHKCU, kInternetSettings, "AutoConfigURL",
       Sz("http://wpad.corp.example/proxy.pac")},
      {"reversed: HKCR write follows the user's key", reversed, kHKCR, ".html", "PerceivedType", Sz("text")},
      {"reversed: into the user's classes", reversed, kHKCU, "Software\\Classes\\.html", "Content Type",
       Sz("text/html")},

      // REGEDIT4: 8-bit text, hex(N) strings stay 8-bit.
      {"v4 string", regedit4, kHKCU, "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser", Sz("jsmith")},
      {"v4 key with blanks and parentheses", regedit4, kHKLM, "SOFTWARE\\Netscape\\Netscape Navigator\\4.79 (en)\\Main",
       "Install Directory", Sz("C:\\Program Files\\Netscape\\Communicator")},
      {"v4 hex(2) stays 8-bit", regedit4, kHKLM, "SOFTWARE\\Netscape\\Netscape Navigator\\4.79 (en)\\Main", "PathEnv",
       Value(kRegExpandSz, "C:\\PROGRA~1\\NETSCAPE;%PATH%\0"s)},
      {"v4 class command", regedit4, kHKCR, "NetscapeMarkup\\shell\\open\\command", nullptr,
       Sz("C:\\PROGRA~1\\NETSCAPE\\COMMUN~1\\PROGRAM\\NETSCAPE.EXE -h \"%1\"")},

      // Wine hives, each found under its root from its own comment.
      {"wine user string", wine, kHKCU, kInternetSettings, "ProxyServer", Sz("proxy.wine.example:3128")},
      {"wine \\x escape", wine, kHKCU, "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser",
       Sz("j\xc3\xb6rg")},
      {"wine C escapes and a four-digit \\x", wine, kHKCU, "Software\\Wine\\Explorer\\Desktops", "Note",
       Sz("tab\there\nnew line \"quoted\" \xe2\x98\xba")},
      {"wine str(2)", wine, kHKCU, "Environment", "TEMP",
       Value(kRegExpandSz, "%USERPROFILE%\\AppData\\Local\\Temp\0"s)},
      {"wine str(7)", wine, kHKCU, "Software\\Wine\\Explorer\\Desktops", "Recent",
       Value(kRegMultiSz, "a.txt\0b.txt\0\0"s)},
      {"wine hex over five lines", wine, kHKCU, connections, "DefaultConnectionSettings",
       Value(kRegBinary, ConnectionSettings(2, "proxy.wine.example:3128", "<local>;*.intranet.example"))},
      {"wine empty string", wine, kHKLM, "Software\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOrganization",
       Sz("")},
      {"wine machine hive", wine, kHKLM, "Software\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner",
       Sz("J\xc3\xb6rg M\xc3\xbcller")},
      {"wine HKCR from the machine's classes", wine, kHKCR, "htmlfile\\shell\\open\\command", nullptr,
       Sz("\"C:\\windows\\system32\\winebrowser.exe\" -nohome")},
      {"wine CurrentControlSet link", wine, kHKLM, kProfileSettings, "ProxyServer",
       Sz("profile-proxy.wine.example:8000")},
      {"wine link target itself", wine, kHKLM,
       "System\\ControlSet001\\Hardware Profiles\\Current\\Software\\Microsoft\\Windows\\CurrentVersion\\"
       "Internet Settings",
       "ProxyEnable", Dword(1)},
      // An export written below the link's name, over the hive that links it.
      {"export below a link wins", wineAndExport, kHKLM, kProfileSettings, "ProxyEnable", Dword(0)},
      {"hive shows through the link", wineAndExport, kHKLM, kProfileSettings, "ProxyServer",
       Sz("profile-proxy.wine.example:8000")},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto registry = Open(c.files);
    EXPECT_EQ(registry->Refresh(), std::vector<std::string>{});
    ExpectValue(*registry, c.root, c.key, c.name, c.want);
  }
}

TEST(RegFileRegistryTest, KeysExistAsWindowsShowsThem) {
  auto layered = Open({Fixture("ie_settings_v5_utf16.reg"), Fixture("override.reg")});
  EXPECT_TRUE(layered->HasKey(kHKCU, kInternetSettings));
  EXPECT_TRUE(layered->HasKey(kHKCU, "Software\\Microsoft"));  // a key with keys below only
  EXPECT_FALSE(layered->HasKey(kHKCU, std::string(kInternetSettings) + "\\Connections"));
  EXPECT_TRUE(layered->HasKey(kHKCR, "FirefoxHTML\\shell"));
  EXPECT_TRUE(layered->HasKey(kHKCR, ".HTML"));
  EXPECT_FALSE(layered->HasKey(kHKCR, ".htm"));

  auto wine = Open({Fixture("wine_system.reg")});
  EXPECT_TRUE(wine->HasKey(kHKLM, kProfileSettings));
}

// --- Bad input ----------------------------------------------------------------

TEST(RegFileRegistryTest, SkipsEachBadLineOfAMalformedFile) {
  auto registry = Open({Fixture("malformed.reg")});
  const std::vector<std::string> want = {
      "Registry: skipped line 5 of malformed.reg: a value comes before the first key",
      "Registry: skipped line 10 of malformed.reg: the string has no closing quote",
      "Registry: skipped line 12 of malformed.reg: the value's name has no closing quote",
      "Registry: skipped line 14 of malformed.reg: no '=' follows the value's name",
      "Registry: skipped line 16 of malformed.reg: a dword needs 1 to 8 hex digits",
      "Registry: skipped line 18 of malformed.reg: the hex data holds something other than bytes separated by commas",
      "Registry: skipped line 20 of malformed.reg: the value's type is unknown",
      "Registry: skipped line 22 of malformed.reg: text follows the string's closing quote",
      "Registry: skipped line 24 of malformed.reg: it is not a key, a value or a comment",
      "Registry: skipped line 27 of malformed.reg: the key has no closing ']'",
      "Registry: skipped line 30 of malformed.reg: the key does not begin with a known root such as HKEY_CURRENT_USER",
      "Registry: skipped line 35 of malformed.reg: the value goes on past the end of the file",
  };
  EXPECT_EQ(registry->Refresh(), want);
  EXPECT_EQ(registry->Refresh(), std::vector<std::string>{});

  const std::string key = "Software\\Waypost\\Malformed";
  ExpectValue(*registry, kHKCU, key, "Good1", Sz("kept"));
  ExpectValue(*registry, kHKCU, key, "Good2", Dword(42));
  ExpectValue(*registry, kHKCU, key, "Good3", Sz("after the bad keys"));
  for (const char* name : {"Orphan", "Unterminated", "TooLong", "BadHex", "Qword", "Trailing", "Stray", "Cut"}) {
    SCOPED_TRACE(name);
    ExpectValue(*registry, kHKCU, key, name, std::nullopt);
  }
  EXPECT_FALSE(registry->HasKey(kHKCU, "Software\\Waypost\\Unclosed"));
}

struct HostileCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> problems;
  const char* name;  // a value expected in HKCU\T, or null
  std::optional<RegistryValue> want;
};

TEST(RegFileRegistryTest, SurvivesHostileFiles) {
  const std::string bom = "\xff\xfe";
  const std::string v5 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\T]\r\n";
  const std::string wine = "WINE REGISTRY Version 2\n";
  std::string manyBadLines = v5;
  for (int i = 0; i < 100000; ++i) manyBadLines += "junk\n";
  std::string longHex = v5 + "\"B\"=hex:";
  for (int i = 0; i < 1000000; ++i) longHex += "00,\\\n  ";
  longHex += "01\n";

  const HostileCase cases[] = {
      {"UTF-16 with an odd byte count",
       bom + Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\T]\r\n\"A\"=\"1\"\r\n") + "A",
       {"Registry: f.reg ends in half a UTF-16 character; the last byte is ignored"},
       "A",
       Sz("1")},
      {"UTF-16 cut inside a string",
       bom + Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\T]\r\n\"A\"=\"ab"),
       {"Registry: skipped line 4 of f.reg: the string has no closing quote"},
       "A",
       std::nullopt},
      {"UTF-16 with a lone surrogate",
       bom + Utf16(u"REGEDIT4\r\n[HKEY_CURRENT_USER\\T]\r\n\"A\"=\"x\xd800y\"\r\n"),
       {},
       "A",
       Sz("x\xef\xbf\xbdy")},
      {"UTF-16 without its byte-order mark",
       Utf16(u"REGEDIT4\r\n[HKEY_CURRENT_USER\\T]\r\n\"A\"=\"1\"\r\n"),
       {},
       "A",
       Sz("1")},
      {"UTF-16 big-endian",
       "\xfe\xff\0R"s,
       {"Registry: f.reg is UTF-16 big-endian, which regedit does not write; it is not read"},
       nullptr,
       std::nullopt},
      {"empty file", "", {"Registry: f.reg is empty"}, nullptr, std::nullopt},
      {"not a registry file",
       "<html><body>404</body></html>\n",
       {"Registry: f.reg is not a registry file: it does not begin with REGEDIT4, Windows Registry Editor Version "
        "5.00 or WINE REGISTRY Version 2"},
       nullptr,
       std::nullopt},
      {"header only, no line end", "REGEDIT4", {}, nullptr, std::nullopt},
      {"a NUL byte inside a line",
       v5 + "\"A\"=\"a\0b\"\r\n\"B\"=\"2\"\r\n"s,
       {"Registry: skipped line 4 of f.reg: it holds a NUL byte"},
       "B",
       Sz("2")},
      {"ten megabytes on one line, never closed",
       v5 + "\"A\"=\"" + std::string(10 << 20, 'x') + "\n\"B\"=\"2\"\n",
       {"Registry: skipped line 4 of f.reg: the string has no closing quote"},
       "B",
       Sz("2")},
      {"a million continuation lines", longHex, {}, "B", Value(kRegBinary, std::string(1000000, '\0') + "\x01")},
      {"hex data ending in a backslash at the end of the file",
       v5 + "\"A\"=hex:01,\\",
       {"Registry: skipped line 4 of f.reg: the value goes on past the end of the file"},
       "A",
       std::nullopt},
      {"a hundred thousand bad lines", manyBadLines,
       [] {
         std::vector<std::string> p;
         for (size_t i = 0; i < kMaxProblemsPerFile; ++i) {
           p.push_back("Registry: skipped line " + std::to_string(4 + i) +
                       " of f.reg: it is not a key, a value or a comment");
         }
         p.push_back("Registry: " + std::to_string(100000 - kMaxProblemsPerFile) +
                     " more problems in f.reg not listed");
         return p;
       }(),
       nullptr, std::nullopt},
      {"deleting a root key",
       v5 + "[-HKEY_CURRENT_USER]\r\n[-HKEY_CURRENT_USER\\]\r\n\"A\"=\"dropped with its key\"\r\n",
       {"Registry: skipped line 4 of f.reg: a root key cannot be deleted",
        "Registry: skipped line 5 of f.reg: a root key cannot be deleted"},
       "A",
       std::nullopt},
      {"keys under HKEY_USERS",
       v5 + "[HKEY_USERS\\S-1-5-21-1\\Software]\r\n\"A\"=\"x\"\r\n",
       {"Registry: skipped line 4 of f.reg: keys under HKEY_USERS are not read; export the user's keys from "
        "HKEY_CURRENT_USER"},
       "A",
       std::nullopt},
      {"text after a key's bracket",
       v5 + "[HKEY_CURRENT_USER\\U] x\r\n\"A\"=\"x\"\r\n",
       {"Registry: skipped line 4 of f.reg: text follows the key's closing ']'"},
       "A",
       std::nullopt},
      {"a malformed type number",
       v5 + "\"A\"=hex(zz):00\r\n\"B\"=hex(123456789):00\r\n",
       {"Registry: skipped line 4 of f.reg: the value's type number is malformed",
        "Registry: skipped line 5 of f.reg: the value's type number is malformed"},
       "A",
       std::nullopt},
      {"a Wine hive with no root",
       wine + ";; All keys relative to \\\\User\\\\.Default\n[Software] 1\n\"A\"=\"1\"\n",
       {"Registry: f.reg is a Wine hive whose root is unknown; name it in WAYPOST_REGISTRY as HKCU=path or "
        "HKLM=path"},
       nullptr,
       std::nullopt},
      {"Wine escapes cut short",
       wine + ";; All keys relative to \\\\Machine\n[T\\\n[T] 1\n\"A\"=\"\\x\"\n\"B\"=\"\\\n",
       {"Registry: skipped line 3 of f.reg: the key has no closing ']'",
        "Registry: skipped line 6 of f.reg: the string has no closing quote"},
       nullptr,
       std::nullopt},
      {"a string ending in a backslash keeps the next line",
       v5 + "\"A\"=\"abc\\\r\n\"B\"=\"2\"\r\n",
       {"Registry: skipped line 4 of f.reg: the string has no closing quote"},
       "B",
       Sz("2")},
      {"Wine str( without a string",
       wine + ";; All keys relative to \\\\Machine\n[T] 1\n\"A\"=str(2):x\n",
       {"Registry: skipped line 4 of f.reg: a string must follow str(N):"},
       nullptr,
       std::nullopt},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    RegFileRegistry registry({RegistryFile{dir.Write("f.reg", c.bytes), std::nullopt}});
    EXPECT_EQ(registry.Refresh(), c.problems);
    if (c.name != nullptr) ExpectValue(registry, kHKCU, "T", c.name, c.want);
  }
}

TEST(RegFileRegistryTest, SurvivesBinaryGarbage) {
  const char* const headers[] = {"", "REGEDIT4\r\n", "Windows Registry Editor Version 5.00\r\n", "\xff\xfe",
                                 "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n"};
  std::mt19937 random(20240607);
  // Garbage made of the characters the parser looks at, so that it reaches
  // deep into every branch, and of plain random bytes.
  const std::string alphabet = "[]\\\"@=-:,;#() \t\r\nhexdwordstr0123456789abcdefHKEY_CURRENT_USER\x00\xff\xfe"s;
  for (const char* header : headers) {
    for (int round = 0; round < 20; ++round) {
      std::string bytes = header;
      const bool plain = round % 2 == 0;
      for (int i = 0; i < 200000; ++i) {
        bytes += plain ? static_cast<char>(random() & 0xff) : alphabet[random() % alphabet.size()];
      }
      TempDir dir;
      RegFileRegistry registry({RegistryFile{dir.Write("g.reg", bytes), kHKCU}});
      EXPECT_LE(registry.Refresh().size(), kMaxProblemsPerFile + 1);
      registry.Read(kHKCU, "HKEY_CURRENT_USER", nullptr);
    }
  }
}

// A key name of megabytes followed by many values (or Wine options): a reader
// that handled the key's name again for each line would not finish here.
TEST(RegFileRegistryTest, LongKeysWithManyLinesStayCheap) {
  const std::string key(4 << 20, 'k');
  std::string regedit = "REGEDIT4\n[HKEY_CLASSES_ROOT\\" + key + "]\n";
  std::string wine = "WINE REGISTRY Version 2\n[" + key + "] 1\n";
  for (int i = 0; i < 100000; ++i) {
    regedit += "\"V" + std::to_string(i % 100) + "\"=-\n\"V\"=\"" + std::to_string(i) + "\"\n";
    wine += "#link\n#time=0\n";
  }
  TempDir dir;
  RegFileRegistry registry({RegistryFile{dir.Write("long.reg", regedit), std::nullopt},
                            RegistryFile{dir.Write("long-wine.reg", wine), kHKCU}});
  EXPECT_EQ(registry.Refresh(), std::vector<std::string>{});
  ExpectValue(registry, kHKCR, key, "V", Sz("99999"));
  EXPECT_TRUE(registry.HasKey(kHKCU, key));
}

// The hex(6) form of a link target: UTF-16LE bytes.
std::string LinkTargetHex(const std::u16string& target) {
  std::string hex;
  for (char c : Utf16(target)) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02x,", static_cast<unsigned char>(c));
    hex += piece;
  }
  hex.pop_back();
  return hex;
}

TEST(RegFileRegistryTest, FollowsWineLinksButNotInCircles) {
  const std::string target = LinkTargetHex(u"\\REGISTRY\\Machine\\B");
  const std::string back = LinkTargetHex(u"\\REGISTRY\\Machine\\A");
  TempDir dir;
  const std::string path =
      dir.Write("system.reg",
                "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n[A] 1\n#link\n"
                "\"SymbolicLinkValue\"=hex(6):" +
                    target + "\n\n[B] 1\n#link\n\"SymbolicLinkValue\"=hex(6):" + back +
                    "\n\n[C] 1\n\"SymbolicLinkValue\"=hex(6):" + target + "\n\n[C\\\\D] 1\n\"V\"=\"in C\"\n");
  RegFileRegistry registry({RegistryFile{path, std::nullopt}});
  EXPECT_EQ(registry.Refresh(), std::vector<std::string>{});
  ExpectValue(registry, kHKLM, "A\\X", "V", std::nullopt);
  EXPECT_FALSE(registry.HasKey(kHKLM, "B\\X"));
  // Without #link the value is only a value.
  ExpectValue(registry, kHKLM, "C\\D", "V", Sz("in C"));
}

// --- Files that go missing, change, or are not files ------------------------------

TEST(RegFileRegistryTest, ReportsFilesThatCannotBeRead) {
  TempDir dir;
  std::filesystem::create_directory(PathIn(dir, "somedir"));
  ASSERT_EQ(mkfifo(PathIn(dir, "fifo.reg").c_str(), 0600), 0);
  RegFileRegistry registry({RegistryFile{PathIn(dir, "missing.reg"), std::nullopt},
                            RegistryFile{PathIn(dir, "somedir"), std::nullopt},
                            RegistryFile{PathIn(dir, "fifo.reg"), std::nullopt},
                            RegistryFile{PathIn(dir, "bad\x1b[31mname.reg"), std::nullopt},
                            RegistryFile{Fixture("regedit4_netscape.reg"), std::nullopt}});
  const std::vector<std::string> want = {
      "Registry: cannot read missing.reg: No such file or directory",
      "Registry: somedir is not a regular file",
      "Registry: fifo.reg is not a regular file",
      "Registry: cannot read bad?[31mname.reg: No such file or directory",
  };
  EXPECT_EQ(registry.Refresh(), want);
  EXPECT_EQ(registry.Refresh(), std::vector<std::string>{});
  ExpectValue(registry, kHKCU, "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser", Sz("jsmith"));
}

void SetModified(const std::string& path, time_t seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

TEST(RegFileRegistryTest, RefreshRereadsChangedFilesAndReportsEachReadOnce) {
  TempDir dir;
  const std::string header = "REGEDIT4\n\n[HKEY_CURRENT_USER\\T]\n";
  const std::string path = dir.Write("r.reg", header + "\"A\"=\"one\"\nbad line\n");
  SetModified(path, 1000000000);
  RegFileRegistry registry({RegistryFile{path, std::nullopt}});
  ExpectValue(registry, kHKCU, "T", "A", Sz("one"));  // read before the first Refresh
  EXPECT_EQ(registry.Refresh(),
            std::vector<std::string>{"Registry: skipped line 5 of r.reg: it is not a key, a value or a comment"});
  EXPECT_EQ(registry.Refresh(), std::vector<std::string>{});

  // Same size, other content: the time of change tells.
  dir.Write("r.reg", header + "\"A\"=\"two\"\nbad line\n");
  SetModified(path, 1000000100);
  EXPECT_EQ(registry.Refresh(),
            std::vector<std::string>{"Registry: skipped line 5 of r.reg: it is not a key, a value or a comment"});
  ExpectValue(registry, kHKCU, "T", "A", Sz("two"));

  // Replaced by another file through rename, as editors and Wine save.
  const std::string fresh = dir.Write("r.reg.new", header + "\"B\"=\"three\"\n");
  ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
  EXPECT_EQ(registry.Refresh(), std::vector<std::string>{});
  ExpectValue(registry, kHKCU, "T", "A", std::nullopt);
  ExpectValue(registry, kHKCU, "T", "B", Sz("three"));

  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(registry.Refresh(), std::vector<std::string>{"Registry: cannot read r.reg: No such file or directory"});
  EXPECT_EQ(registry.Refresh(), std::vector<std::string>{});
  ExpectValue(registry, kHKCU, "T", "B", std::nullopt);

  dir.Write("r.reg", header + "\"C\"=\"back\"\n");
  EXPECT_EQ(registry.Refresh(), std::vector<std::string>{});
  ExpectValue(registry, kHKCU, "T", "C", Sz("back"));
}

// --- Configuration ----------------------------------------------------------------

TEST(RegFileRegistryTest, FilesFromList) {
  struct Case {
    const char* list;
    std::vector<std::pair<std::string, std::optional<RegistryRoot>>> want;
  };
  const Case cases[] = {
      {"", {}},
      {"a.reg", {{"a.reg", std::nullopt}}},
      {"a.reg:/etc/b.reg", {{"a.reg", std::nullopt}, {"/etc/b.reg", std::nullopt}}},
      {"::a.reg::", {{"a.reg", std::nullopt}}},
      {"HKCU=/p/user.reg:HKLM=/p/system.reg", {{"/p/user.reg", kHKCU}, {"/p/system.reg", kHKLM}}},
      {"hkey_local_machine=s.reg:HKEY_CLASSES_ROOT=c.reg:hkcr=d.reg",
       {{"s.reg", kHKLM}, {"c.reg", kHKCR}, {"d.reg", kHKCR}}},
      {"x=y.reg", {{"x=y.reg", std::nullopt}}},
      {"HKCU=a=b.reg", {{"a=b.reg", kHKCU}}},
      {"HKCU=", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::pair<std::string, std::optional<RegistryRoot>>> got;
    for (const RegistryFile& f : RegFileRegistry::FilesFromList(c.list)) got.emplace_back(f.path, f.mount);
    EXPECT_EQ(got, c.want);
  }
}

TEST(RegFileRegistryTest, FromEnvironment) {
  TempDir dir;
  const std::string prefix = PathIn(dir, "prefix");
  const std::string home = PathIn(dir, "home");
  for (const char* folder : {"prefix", "home/.wine", "empty"}) std::filesystem::create_directories(PathIn(dir, folder));
  dir.Write("prefix/user.reg", waypost::testing::ReadWholeFile(Fixture("wine_user.reg")));
  dir.Write("prefix/system.reg", waypost::testing::ReadWholeFile(Fixture("wine_system.reg")));
  dir.Write("home/.wine/user.reg", waypost::testing::ReadWholeFile(Fixture("wine_user.reg")));

  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    bool user;      // HKCU from a Wine user.reg
    bool machine;   // HKCR (htmlfile) from a Wine system.reg
    bool netscape;  // the REGEDIT4 export
    bool mounted;   // user.reg mounted under HKLM
  };
  const Case cases[] = {
      {"WINEPREFIX", {{"WINEPREFIX", prefix}, {"HOME", home}}, true, true, false, false},
      {"HOME/.wine without WINEPREFIX", {{"HOME", home}}, true, false, false, false},
      {"an empty WINEPREFIX counts as unset", {{"WINEPREFIX", ""}, {"HOME", home}}, true, false, false, false},
      {"a WINEPREFIX without hives",
       {{"WINEPREFIX", PathIn(dir, "empty")}, {"HOME", home}},
       false,
       false,
       false,
       false},
      {"nothing set", {}, false, false, false, false},
      {"WAYPOST_REGISTRY first",
       {{"WAYPOST_REGISTRY", Fixture("regedit4_netscape.reg")}, {"WINEPREFIX", prefix}},
       false,
       false,
       true,
       false},
      {"WAYPOST_REGISTRY with hives found by their comments",
       {{"WAYPOST_REGISTRY", Fixture("wine_user.reg") + ":" + Fixture("wine_system.reg")}},
       true,
       true,
       false,
       false},
      {"WAYPOST_REGISTRY empty: no registry",
       {{"WAYPOST_REGISTRY", ""}, {"WINEPREFIX", prefix}},
       false,
       false,
       false,
       false},
      {"WAYPOST_REGISTRY mount over the hive's comment",
       {{"WAYPOST_REGISTRY", "HKLM=" + prefix + "/user.reg"}},
       false,
       false,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::unique_ptr<RegistrySource> registry = RegFileRegistry::FromEnvironment(MapEnvironment(c.env));
    EXPECT_EQ(registry->Refresh(), std::vector<std::string>{});
    EXPECT_EQ(registry->Read(kHKCU, kInternetSettings, "ProxyServer").has_value(), c.user);
    EXPECT_EQ(registry->Read(kHKCR, "htmlfile\\shell\\open\\command", nullptr).has_value(), c.machine);
    EXPECT_EQ(Show(registry->Read(kHKCU, "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser")) ==
                  Show(Sz("jsmith")),
              c.netscape);
    EXPECT_EQ(registry->Read(kHKLM, kInternetSettings, "ProxyServer").has_value(), c.mounted);
  }
}

// --- Through the detector ------------------------------------------------------------

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(RegFileRegistryTest, ReadRegistryValueRefusesDataLongerThanTheBuffer) {
  TempDir dir;
  const std::string path =
      dir.Write("sizes.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\T]\r\n\"Fits\"=\"" +
                                 std::string(1023, 'a') + "\"\r\n\"Over\"=\"" + std::string(1024, 'b') +
                                 "\"\r\n\"On\"=dword:00000001\r\n\r\n[HKEY_CLASSES_ROOT\\.html]\r\n@=\"" +
                                 std::string(1024, 'c') +
                                 "\"\r\n\r\n[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"NetscapeMarkup\"\r\n\r\n"
                                 "[HKEY_CLASSES_ROOT\\NetscapeMarkup\\shell\\open\\command]\r\n@=\"NETSCAPE.EXE\"\r\n");
  testing::DetectorOptions options;
  options.registry_source = std::make_shared<RegFileRegistry>(std::vector<RegistryFile>{{path, std::nullopt}});
  options.attach_dialog = false;
  testing::DetectorHarness h(options);
  CWaypost& detector = *h.detector;

  struct Case {
    const char* name;
    unsigned size;
    std::optional<std::string> want;  // the data, without the terminator ReadRegistryValue adds
    unsigned type;
  };
  const Case cases[] = {
      {"Fits", 1024, std::string(1023, 'a') + '\0', kRegSz},  // 1023 characters and the NUL
      {"Fits", 1023, std::nullopt, 0},
      {"Over", 1024, std::nullopt, 0},
      {"Over", 1025, std::string(1024, 'b') + '\0', kRegSz},
      {"On", 4, "\x01\0\0\0"s, kRegDword},
      {"On", 3, std::nullopt, 0},
      {"Absent", 1024, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.size) + " bytes");
    unsigned type = 99;
    char* value = detector.ReadRegistryValue(kHKCU, "T", c.name, c.size, &type);
    EXPECT_EQ(type, c.type);
    if (!c.want) {
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, c.want->size() + 1), *c.want + '\0');
    delete[] value;
  }
  // A class name of 1024 characters does not fit 1024 bytes with its NUL:
  // .html is absent as on Windows, and .htm decides.
  EXPECT_EQ(detector.DetectDefaultBrowser(), 'N');
}

// What a detector with a debug dialog writes in `times` detections, reading
// `registry`, or when that is null the files WAYPOST_REGISTRY lists.
std::string DebugOutputOfDetections(std::shared_ptr<RegistrySource> registry, const std::string& list, int times) {
  testing::DetectorOptions options;
  options.registry = testing::DetectorOptions::kNoRegistry;
  options.registry_source = std::move(registry);
  options.script_prelude = false;
  testing::DetectorHarness h(options);
  h.env->Set("WAYPOST_REGISTRY", list);
  char host[1024];
  int port = 0;
  for (int i = 0; i < times; ++i) h.detector->GetProxy("http://www.example.com/", host, 1023, &port);
  return h.dialog.m_output;
}

TEST(RegFileRegistryTest, GetProxyReportsFileProblemsOnce) {
  const std::vector<std::string> problems = {
      "Registry: skipped line 5 of malformed.reg: a value comes before the first key",
      "Registry: skipped line 35 of malformed.reg: the value goes on past the end of the file",
      "Registry: cannot read missing.reg: No such file or directory",
  };
  TempDir dir;
  const std::string list = Fixture("malformed.reg") + ":" + PathIn(dir, "missing.reg");
  // Given to the detector, and made by the detector from the environment.
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "given" : "from the environment");
    std::shared_ptr<RegistrySource> registry;
    if (given) registry = std::make_shared<RegFileRegistry>(RegFileRegistry::FilesFromList(list));
    const std::string out = DebugOutputOfDetections(registry, list, 2);
    for (const std::string& problem : problems) EXPECT_EQ(Count(out, problem + "\r\n"), 1u) << problem;
    EXPECT_EQ(Count(out, "Registry: "), 12u + 1u);
    EXPECT_EQ(Count(out, "Default browser = Internet Explorer\r\n"), 2u);
    // Within the first detection, after its opening line.
    EXPECT_LT(out.find("GetProxy: Detecting proxy for"), out.find("Registry: "));
    EXPECT_LT(out.find("Registry: "), out.find("GetProxy done:"));
  }
}

TEST(RegFileRegistryTest, DefaultBrowserFromExports) {
  struct Case {
    std::string files;
    const char* line;
  };
  const Case cases[] = {
      {ToolFixture("default-netscape.reg"), "Default browser = Netscape"},
      {ToolFixture("default-mozilla.reg"), "Default browser = Mozilla"},
      {ToolFixture("default-none.reg"), "Default browser = Internet Explorer"},
      {Fixture("regedit4_netscape.reg"), "Default browser = Netscape"},
      {Fixture("wine_system.reg") + ":" + Fixture("wine_user.reg"), "Default browser = Internet Explorer"},
      {Fixture("ie_settings_v5_utf16.reg"), "Default browser = Internet Explorer"},
      // The user's FirefoxHTML class over the machine's htmlfile: its command
      // names "Mozilla Firefox".
      {Fixture("ie_settings_v5_utf16.reg") + ":" + Fixture("override.reg"), "Default browser = Mozilla"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    const std::string out = DebugOutputOfDetections(nullptr, c.files, 1);
    EXPECT_EQ(Count(out, std::string(c.line) + "\r\n"), 1u) << out;
    EXPECT_EQ(Count(out, "Registry: "), 0u) << out;
  }
}

}  // namespace
}  // namespace waypost
