// A million detections in one process: memory, file descriptors and the
// temporary script copies must stay flat. Not a ctest test (it runs for
// minutes); built with -DWAYPOST_BUILD_SOAK=ON and run by hand:
//
//   build/tests/soak/waypost-soak [--detections N] [--every N] [--warmup N] [--only NAME]
//
// Each detection goes through GetProxy on one of these configurations, in a
// fixed rotation, and its answer is checked. The registry of each is read
// from files (regedit exports; a Wine hive for ie-manual and ie-bypass), so
// every detection also checks them for changes:
//
//   ie-manual    ProxyServer per scheme, ProxyEnable on
//   ie-bypass    the same, for destinations that ProxyOverride excludes
//   ie-pac-file  AutoConfigURL file://: a new script context every request
//   ie-pac-http  AutoConfigURL from a loopback web server: the download is
//                kept and the engine rebuilt every 16384 characters
//   ie-pac-large the same with a 2000-rule script
//   ie-ins       AutoConfigURL names an .ins file, fetched at every request
//   ie-switch    two scripts in turn, its registry file rewritten before
//                every request: the file read again, a fetch, a new copy and
//                a new context every request, and the previous copy deleted
//   moz-manual   Mozilla prefs.js, manual proxies and no_proxies_on
//   moz-pac      Mozilla prefs.js, a script from the loopback web server
//
// Exit status 0 when every answer was right and, between the end of the
// warm-up and the end, the resident memory grew by less than the slack,
// no file descriptor stayed open, and no more nsPac copies exist than the
// detectors keep (one each at most).
#include <dirent.h>
#include <ftw.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/soak/loopback_http.h"
#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/reg_file_registry.h"
#include "waypost/testing/loopback_http_server.h"

namespace waypost::soak {
namespace {

// A leak of 8 bytes a detection over a million detections shows.
constexpr long kRssSlackKb = 8 * 1024;

struct Options {
  long detections = 1'000'000;
  long every = 100'000;
  long warmup = 100'000;
  std::string only;  // one configuration's name: run that one alone
};

// --- Measurements ------------------------------------------------------------

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int CountEntries(const std::string& folder, const char* prefix) {
  int n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (std::strncmp(entry->d_name, prefix, std::strlen(prefix)) == 0) ++n;
    }
    closedir(dir);
  }
  return n;
}

// Open descriptors, without the one that reads the folder.
int OpenFds() { return CountEntries("/proc/self/fd", "") - 1; }

// Bytes the allocator has handed out and not had back.
long HeapInUseKb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

struct Sample {
  long done = 0;
  long rss_kb = 0;
  long heap_kb = 0;
  int fds = 0;
  int copies = 0;
  double seconds = 0;
};

// --- The configurations --------------------------------------------------------

struct Expected {
  int result;
  const char* host;
  int port;
};

struct Destination {
  std::string url;  // a path number is appended at each use
  Expected expected;
};

struct Scenario {
  std::string name;
  std::unique_ptr<CWaypost> detector;
  std::vector<Destination> destinations;
  // Runs before each detection (ie-switch changes its script here).
  std::function<void(long)> before;
  long runs = 0;
  long wrong = 0;
};

std::string MakeFolder(const std::string& path) {
  for (size_t slash = 1; (slash = path.find('/', slash)) != std::string::npos; ++slash) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
  return path;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A corporate-style script: plain names and internal domains direct, a
// secure proxy for https and banks, a chain for the rest. Only addresses
// reach isInNet, so no answer needs a name lookup.
std::string CorporateScript() {
  return R"(function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".internal.example")) return "DIRECT";
  if (/^\d+\.\d+\.\d+\.\d+$/.test(host) && isInNet(host, "10.0.0.0", "255.0.0.0")) return "DIRECT";
  if (shExpMatch(host, "*.bank.example.com") || url.substring(0, 6) == "https:")
    return "PROXY secure.corp.example:8443; DIRECT";
  return "PROXY proxy.corp.example:3128; PROXY backup.corp.example:3128; DIRECT";
}
)";
}

// The same answers from 2000 rules walked in loops and an if chain.
std::string LargeScript() {
  std::string s = "var bypass = [\n";
  for (int i = 0; i < 1200; ++i) s += "  \".dept" + std::to_string(i) + ".corp.example\",\n";
  s += "];\nvar partners = [\n";
  for (int i = 0; i < 600; ++i) s += "  \"*.partner" + std::to_string(i) + ".example.net\",\n";
  s += "];\nfunction FindProxyForURL(url, host) {\n";
  s += "  if (isPlainHostName(host) || dnsDomainIs(host, \".internal.example\")) return \"DIRECT\";\n";
  s += "  for (var i = 0; i < bypass.length; i++) if (dnsDomainIs(host, bypass[i])) return \"DIRECT\";\n";
  for (int i = 0; i < 200; ++i) {
    s += "  if (dnsDomainIs(host, \".site" + std::to_string(i) + ".example.org\")) return \"PROXY site" +
         std::to_string(i % 8) + ".corp.example:3128\";\n";
  }
  s += "  for (var j = 0; j < partners.length; j++)\n";
  s += "    if (shExpMatch(host, partners[j])) return \"PROXY partner.corp.example:8080\";\n";
  s += "  if (url.substring(0, 6) == \"https:\") return \"PROXY secure.corp.example:8443; DIRECT\";\n";
  s += "  return \"PROXY proxy.corp.example:3128; DIRECT\";\n}\n";
  return s;
}

std::vector<Destination> ScriptDestinations() {
  return {
      {"http://www.example.com/page/", {1, "proxy.corp.example", 3128}},
      {"https://www.example.org/login/", {1, "secure.corp.example", 8443}},
      {"http://online.bank.example.com/", {1, "secure.corp.example", 8443}},
      {"http://intranet/wiki/", {1, "", 0}},
      {"http://build.internal.example/job/", {1, "", 0}},
      {"http://10.1.2.3/status/", {1, "", 0}},
      {"http://192.0.2.10/", {1, "proxy.corp.example", 3128}},
  };
}

std::vector<Destination> LargeScriptDestinations() {
  return {
      {"http://www.example.com/page/", {1, "proxy.corp.example", 3128}},
      {"https://www.example.org/login/", {1, "secure.corp.example", 8443}},
      {"http://files.dept1150.corp.example/", {1, "", 0}},
      {"http://www.site13.example.org/", {1, "site5.corp.example", 3128}},
      {"http://app.partner599.example.net/", {1, "partner.corp.example", 8080}},
      {"http://intranet/", {1, "", 0}},
  };
}

class Soak {
 public:
  explicit Soak(const Options& options) : m_options(options) {}

  int Run() {
    char pattern[] = "/tmp/waypost-soak-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    m_root = pattern;
    MakeFolder(m_root + "/served");
    MakeFolder(m_root + "/downloads");
    m_tmp = MakeFolder(m_root + "/tmp");
    SetDownloadFolder(m_root + "/downloads");
    // No path record (a million of them), and the clients' resets end each
    // connection.
    testing::LoopbackHttpServer::Options quiet;
    quiet.record_paths = false;
    quiet.wait_for_client_close = true;
    testing::LoopbackHttpServer server(m_root + "/served", quiet);
    if (server.port() == 0) {
      std::fprintf(stderr, "cannot start the loopback web server\n");
      return 2;
    }
    m_server = &server;
    const Sample start = Measure(0);
    Setup();
    const int status = Loop(start);
    Cleanup();
    return status;
  }

 private:
  std::shared_ptr<MapEnvironment> Environment(const std::string& home = "") {
    auto env = std::make_shared<MapEnvironment>();
    env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
    env->Set("TMPDIR", m_tmp);
    if (!home.empty()) env->Set("HOME", home);
    return env;
  }

  // A regedit export in the soak's folder, read through the file source.
  std::shared_ptr<RegFileRegistry> RegistryFile(const std::string& name, bool mozilla, const std::string& body) {
    const std::string path = m_root + "/" + name + ".reg";
    WriteRegistry(path, mozilla, body);
    return std::make_shared<RegFileRegistry>(std::vector<waypost::RegistryFile>{{path, std::nullopt}});
  }

  static void WriteRegistry(const std::string& path, bool mozilla, const std::string& body) {
    WriteFile(
        path,
        std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
            (mozilla ? "[HKEY_CLASSES_ROOT\\.html]\r\n@=\"MozillaHTML\"\r\n\r\n"
                       "[HKEY_CLASSES_ROOT\\MozillaHTML\\shell\\open\\command]\r\n"
                       "@=\"\\\"C:\\\\Program Files\\\\mozilla.org\\\\Mozilla\\\\mozilla.exe\\\" -url \\\"%1\\\"\"\r\n"
                     : "[HKEY_CLASSES_ROOT\\.html]\r\n@=\"htmlfile\"\r\n\r\n"
                       "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\r\n"
                       "@=\"\\\"C:\\\\Program Files\\\\Internet Explorer\\\\iexplore.exe\\\" -nohome\"\r\n") +
            "\r\n" + body);
  }

  static std::string AutoConfig(const std::string& url) {
    return "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
           "\"AutoConfigURL\"=\"" +
           url + "\"\r\n";
  }

  Scenario& Add(const std::string& name, std::shared_ptr<RegistrySource> registry, std::shared_ptr<MapEnvironment> env,
                std::vector<Destination> destinations) {
    auto s = std::make_unique<Scenario>();
    s->name = name;
    s->detector = std::make_unique<CWaypost>(LoopbackDownload, nullptr, std::move(registry), std::move(env));
    s->destinations = std::move(destinations);
    m_scenarios.push_back(std::move(s));
    return *m_scenarios.back();
  }

  void Setup() {
    const std::string served = m_root + "/served";
    WriteFile(served + "/corp.pac", CorporateScript());
    WriteFile(served + "/large.pac", LargeScript());
    WriteFile(served + "/other.pac",
              "function FindProxyForURL(url, host) { return \"PROXY other.corp.example:1\"; }\n");
    WriteFile(served + "/corp.ins", "[URL]\r\nAutoConfigJSURL=" + m_server->Url("/corp.pac") + "\r\n");
    WriteFile(m_root + "/local.pac", CorporateScript());

    // Internet Explorer, manual and bypass: the browser's command from an
    // export, the settings from the user's Wine hive.
    const std::string hive = m_root + "/user.reg";
    WriteFile(
        hive,
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Internet Settings] 1700000000\n"
        "\"ProxyEnable\"=dword:00000001\n"
        "\"ProxyOverride\"=\"*.internal.example;<local>\"\n"
        "\"ProxyServer\"=\"http=proxy.corp.example:8080;https=secure.corp.example:8443;ftp=ftp.corp.example:21\"\n");
    const std::string browser = m_root + "/browser.reg";
    WriteRegistry(browser, false, "");
    auto manual = std::make_shared<RegFileRegistry>(
        std::vector<waypost::RegistryFile>{{browser, std::nullopt}, {hive, RegistryRoot::kCurrentUser}});
    Add("ie-manual", manual, Environment(),
        {{"http://www.example.com/page/", {1, "proxy.corp.example", 8080}},
         {"https://www.example.org/login/", {1, "secure.corp.example", 8443}},
         {"gopher://old.example.com/", {0, "", 0}}});
    Add("ie-bypass", manual, Environment(),
        {{"http://build.internal.example/job/", {1, "", 0}}, {"http://intranet/wiki/", {1, "", 0}}});

    // Internet Explorer with scripts.
    Add("ie-pac-file", RegistryFile("ie-pac-file", false, AutoConfig("file://" + m_root + "/local.pac")), Environment(),
        ScriptDestinations());
    Add("ie-pac-http", RegistryFile("ie-pac-http", false, AutoConfig(m_server->Url("/corp.pac"))), Environment(),
        ScriptDestinations());
    Add("ie-pac-large", RegistryFile("ie-pac-large", false, AutoConfig(m_server->Url("/large.pac"))), Environment(),
        LargeScriptDestinations());
    Add("ie-ins", RegistryFile("ie-ins", false, AutoConfig(m_server->Url("/corp.ins"))), Environment(),
        ScriptDestinations());
    const std::string corp = m_server->Url("/corp.pac");
    const std::string other = m_server->Url("/other.pac");
    Scenario& sw = Add("ie-switch", RegistryFile("ie-switch", false, AutoConfig(corp)), Environment(), {});
    sw.destinations = {{"http://www.example.com/page/", {1, "proxy.corp.example", 3128}},
                       {"http://www.example.com/page/", {1, "other.corp.example", 1}}};
    const std::string switch_file = m_root + "/ie-switch.reg";
    sw.before = [switch_file, corp, other](long run) {
      WriteRegistry(switch_file, false, AutoConfig(run % 2 == 0 ? corp : other));
    };

    // Mozilla: the profile below $HOME/.mozilla/default/<random>.slt.
    auto mozilla = [&](const std::string& name, const std::string& prefs) {
      const std::string home = MakeFolder(m_root + "/" + name);
      WriteFile(MakeFolder(home + "/.mozilla/default/k3j9x2p1.slt") + "/prefs.js", prefs);
      auto registry = RegistryFile(name, true, "");
      return std::make_pair(registry, Environment(home));
    };
    auto [mr, me] = mozilla("moz-manual",
                            "# Mozilla User Preferences\n"
                            "user_pref(\"network.proxy.type\", 1);\n"
                            "user_pref(\"network.proxy.http\", \"proxy.corp.example\");\n"
                            "user_pref(\"network.proxy.http_port\", 3128);\n"
                            "user_pref(\"network.proxy.ssl\", \"secure.corp.example\");\n"
                            "user_pref(\"network.proxy.ssl_port\", 8443);\n"
                            "user_pref(\"network.proxy.no_proxies_on\", \"localhost, .internal.example\");\n");
    Add("moz-manual", mr, me,
        {{"http://www.example.com/page/", {1, "proxy.corp.example", 3128}},
         {"https://www.example.org/login/", {1, "secure.corp.example", 8443}},
         {"http://build.internal.example/job/", {1, "", 0}}});
    auto [pr, pe] = mozilla("moz-pac",
                            "user_pref(\"network.proxy.type\", 2);\n"
                            "user_pref(\"network.proxy.autoconfig_url\", \"" +
                                m_server->Url("/corp.pac") + "\");\n");
    Add("moz-pac", pr, pe, ScriptDestinations());

    // The rotation: cheap requests often, context starts less often.
    auto index = [&](const char* name) {
      for (size_t i = 0; i < m_scenarios.size(); ++i) {
        if (m_scenarios[i]->name == name) return i;
      }
      return size_t{0};
    };
    for (const char* name :
         {"ie-manual", "ie-pac-http", "moz-manual", "ie-bypass", "moz-pac", "ie-pac-http", "ie-manual", "ie-pac-large",
          "moz-pac", "ie-pac-file", "ie-manual", "ie-pac-http", "moz-manual", "ie-ins", "ie-bypass", "ie-switch"}) {
      if (m_options.only.empty() || m_options.only == name) m_rotation.push_back(index(name));
    }
    if (m_rotation.empty()) {
      std::fprintf(stderr, "no configuration named %s\n", m_options.only.c_str());
      m_rotation.push_back(0);
    }
  }

  bool Detect(long i) {
    Scenario& s = *m_scenarios[m_rotation[static_cast<size_t>(i) % m_rotation.size()]];
    if (s.before) s.before(s.runs);
    const Destination& d = s.destinations[static_cast<size_t>(s.runs) % s.destinations.size()];
    ++s.runs;
    const std::string url = d.url + std::to_string(i);
    char host[1024] = "";
    int port = -1;
    const int result = s.detector->GetProxy(url.c_str(), host, 1023, &port);
    if (result == d.expected.result && std::strcmp(host, d.expected.host) == 0 && port == d.expected.port) return true;
    if (++s.wrong <= 3) {
      std::fprintf(stderr, "%s: %s gave %d '%s' %d, expected %d '%s' %d\n", s.name.c_str(), url.c_str(), result, host,
                   port, d.expected.result, d.expected.host, d.expected.port);
    }
    if (s.wrong == 1) {
      // The same request once more with the diagnostics on, for the reason.
      ProxyDebugModel dialog;
      s.detector->AttachDebugDialog(&dialog);
      s.detector->GetProxy(url.c_str(), host, 1023, &port);
      s.detector->debug = false;
      s.detector->debug_dialog = nullptr;
      std::fprintf(stderr, "%s", dialog.m_output.c_str());
    }
    return false;
  }

  Sample Measure(long done) {
    Sample s;
    s.done = done;
    s.rss_kb = ResidentKb();
    s.heap_kb = HeapInUseKb();
    // The last fetch's connection may still be open on the server's side
    // (it closes once it sees the client's reset): count after it has.
    if (!m_server->WaitUntilIdle(5000)) std::fprintf(stderr, "the loopback web server kept a connection open\n");
    s.fds = OpenFds();
    s.copies = CountEntries(m_tmp, "nsPac");
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    std::printf("%9ld detections  %7.1f s  RSS %7ld kB  heap %7ld kB  fds %3d  nsPac copies %d\n", s.done, s.seconds,
                s.rss_kb, s.heap_kb, s.fds, s.copies);
    std::fflush(stdout);
    m_latest = s;
    return s;
  }

  int Loop(const Sample& start) {
    long wrong = 0;
    Sample warm = start;
    for (long i = 0; i < m_options.detections; ++i) {
      if (!Detect(i)) ++wrong;
      const long done = i + 1;
      if (done == m_options.warmup) warm = Measure(done);
      if (done % m_options.every == 0 && done != m_options.warmup) Measure(done);
    }
    const Sample last = m_latest.done == m_options.detections ? m_latest : Measure(m_options.detections);

    std::printf("\nper configuration:\n");
    for (const auto& s : m_scenarios)
      std::printf("  %-12s %9ld detections, %ld wrong\n", s->name.c_str(), s->runs, s->wrong);
    std::printf("loopback web server: %lld requests\n", m_server->RequestCount());
    std::printf("RSS: %ld kB at start, %ld kB after %ld detections (warm-up), %ld kB at the end (%+ld kB)\n",
                start.rss_kb, warm.rss_kb, warm.done, last.rss_kb, last.rss_kb - warm.rss_kb);
    std::printf("fds: %d at start, %d after the warm-up, %d at the end\n", start.fds, warm.fds, last.fds);
    std::printf("nsPac copies: %d after the warm-up, %d at the end\n", warm.copies, last.copies);

    int status = 0;
    if (wrong != 0) {
      std::printf("FAIL: %ld wrong answers\n", wrong);
      status = 1;
    }
    if (m_options.detections > m_options.warmup) {
      if (last.rss_kb - warm.rss_kb > kRssSlackKb) {
        std::printf("FAIL: resident memory grew by %ld kB after the warm-up\n", last.rss_kb - warm.rss_kb);
        status = 1;
      }
      if (last.fds > warm.fds) {
        std::printf("FAIL: %d file descriptors more than after the warm-up\n", last.fds - warm.fds);
        status = 1;
      }
    }
    if (last.copies > static_cast<int>(m_scenarios.size())) {
      std::printf("FAIL: %d nsPac copies for %zu detectors\n", last.copies, m_scenarios.size());
      status = 1;
    }
    if (status == 0) std::printf("PASS\n");
    return status;
  }

  // Removes the folder with the served files, the downloads and the copies
  // the detectors keep on purpose.
  void Cleanup() {
    m_scenarios.clear();
    nftw(
        m_root.c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }

  Options m_options;
  std::string m_root;
  std::string m_tmp;
  testing::LoopbackHttpServer* m_server = nullptr;
  std::vector<std::unique_ptr<Scenario>> m_scenarios;
  std::vector<size_t> m_rotation;
  Sample m_latest;
  std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};

}  // namespace
}  // namespace waypost::soak

int main(int argc, char** argv) {
  waypost::soak::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (name == "--only") {
      options.only = argv[i + 1];
    } else if (name == "--detections") {
      options.detections = value;
    } else if (name == "--every") {
      options.every = value;
    } else if (name == "--warmup") {
      options.warmup = value;
    } else {
      std::fprintf(stderr, "usage: %s [--detections N] [--every N] [--warmup N] [--only NAME]\n", argv[0]);
      return 2;
    }
  }
  if (options.every <= 0 || options.detections <= 0 || options.warmup < 0) return 2;
  return waypost::soak::Soak(options).Run();
}
