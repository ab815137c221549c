// GetProxy from end to end, for the settings a host meets most: Internet
// Explorer's registry values (manual proxy, an excluded destination, a kept
// script) and Mozilla's prefs.js (manual proxy, a script); and the first
// detection of a process, measured in a fresh process each time.
//
//   build/bench/get_proxy_bench [--benchmark_filter=...]
//
// ColdStart/0 is a first detection that reads the registry only; ColdStart/1
// starts the script engine for a file:// script (engine start-up, the
// thread's context, the prelude and the script). Its time is the child's own
// measurement from before the detector is made to the answer; "process_ms"
// is the whole child process, from spawn to exit.
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"
#include "waypost/platform/reg_file_registry.h"
#include "waypost/sources/wpad.h"

extern char** environ;

namespace {

using waypost::MapEnvironment;
using waypost::MemoryRegistry;
using waypost::RegistryRoot;

constexpr const char kIEKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

constexpr const char kScript[] = R"(function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".internal.example")) return "DIRECT";
  if (shExpMatch(host, "*.bank.example.com") || url.substring(0, 6) == "https:")
    return "PROXY secure.corp.example:8443; DIRECT";
  return "PROXY proxy.corp.example:3128; PROXY backup.corp.example:3128; DIRECT";
}
)";

// Files the benchmarks read, in a private folder made once.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  const std::string& root() const { return m_root; }
  std::string script() const { return m_root + "/proxy.pac"; }

  // Removes the folder, with the script copies the detectors kept.
  ~Fixture() {
    if (m_root.empty()) return;
    nftw(
        m_root.c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }

 private:
  Fixture() {
    char pattern[] = "/tmp/waypost-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_root = pattern;
    std::ofstream(script()) << kScript;
    Prefs("mozilla",
          "user_pref(\"network.proxy.type\", 1);\n"
          "user_pref(\"network.proxy.http\", \"proxy.corp.example\");\n"
          "user_pref(\"network.proxy.http_port\", 3128);\n"
          "user_pref(\"network.proxy.ssl\", \"secure.corp.example\");\n"
          "user_pref(\"network.proxy.ssl_port\", 8443);\n"
          "user_pref(\"network.proxy.no_proxies_on\", \"localhost, .internal.example\");\n");
    Prefs("mozpac",
          "user_pref(\"network.proxy.type\", 2);\n"
          "user_pref(\"network.proxy.autoconfig_url\", \"http://intranet.example/proxy.pac\");\n");
    // Desktops without a Windows registry.
    Write("kde/kioslaverc",
          "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp.example:3128\n"
          "httpsProxy=http://secure.corp.example:8443\nNoProxyFor=.internal.example,10.0.0.0/8\n");
    Write("kde-wpad/kioslaverc", "[Proxy Settings]\nProxyType=3\n");
    Write("firefox/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n");
    Write("firefox/.mozilla/firefox/profiles.ini",
          "[Install4F96D1932A9F858E]\nDefault=k3x9q2ab.default-release\nLocked=1\n\n"
          "[Profile0]\nName=default-release\nIsRelative=1\nPath=k3x9q2ab.default-release\n\n"
          "[General]\nStartWithLastProfile=1\nVersion=2\n");
    Write("firefox/.mozilla/firefox/k3x9q2ab.default-release/prefs.js",
          "// Mozilla User Preferences\n\n"
          "user_pref(\"browser.startup.homepage_override.mstone\", \"115.6.0\");\n"
          "user_pref(\"network.proxy.http\", \"proxy.corp.example\");\n"
          "user_pref(\"network.proxy.http_port\", 3128);\n"
          "user_pref(\"network.proxy.no_proxies_on\", \".internal.example, 10.0.0.0/8\");\n"
          "user_pref(\"network.proxy.type\", 1);\n");
    Write("chromium/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
    Write("chromium-root/etc/chromium/policies/managed/proxy.json",
          "{\"ProxySettings\": {\"ProxyMode\": \"fixed_servers\", "
          "\"ProxyServer\": \"proxy.corp.example:3128\", \"ProxyBypassList\": \"*.internal.example\"}}\n");
  }

  // Writes `text` to `relative` under the fixture, making its folders.
  void Write(const std::string& relative, const std::string& text) {
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
      mkdir((m_root + "/" + relative.substr(0, slash)).c_str(), 0700);
    }
    std::ofstream(m_root + "/" + relative) << text;
  }

  void Prefs(const std::string& home, const std::string& text) {
    std::string folder = m_root + "/" + home;
    for (const char* part : {"", "/.mozilla", "/default", "/a1b2c3d4.slt"}) {
      folder += part;
      mkdir(folder.c_str(), 0700);
    }
    std::ofstream(folder + "/prefs.js") << text;
  }

  std::string m_root;
};

// The host's download callback: every URL is the fixture's script.
bool ServeScript(const char*, std::string& localPath, std::string&) {
  localPath = Fixture::Get().script();
  return true;
}

std::shared_ptr<MapEnvironment> Environment(const std::string& home = "") {
  auto env = std::make_shared<MapEnvironment>();
  env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
  env->Set("TMPDIR", Fixture::Get().root());
  if (!home.empty()) env->Set("HOME", Fixture::Get().root() + "/" + home);
  return env;
}

// The default browser's command, and nothing else.
std::shared_ptr<MemoryRegistry> BrowserRegistry(bool mozilla) {
  auto registry = std::make_shared<MemoryRegistry>();
  registry->SetString(RegistryRoot::kClassesRoot, ".html", nullptr, "htmlfile");
  registry->SetString(RegistryRoot::kClassesRoot, "htmlfile\\shell\\open\\command", nullptr,
                      mozilla ? "\"C:\\Program Files\\mozilla.org\\Mozilla\\mozilla.exe\" -url \"%1\""
                              : "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome");
  return registry;
}

// Internet Explorer with a manual proxy per scheme and an exclusion list.
std::shared_ptr<MemoryRegistry> ManualIERegistry() {
  auto registry = BrowserRegistry(false);
  registry->SetDword(RegistryRoot::kCurrentUser, kIEKey, "ProxyEnable", 1);
  registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer",
                      "http=proxy.corp.example:8080;https=secure.corp.example:8443");
  registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyOverride", "*.internal.example;<local>");
  return registry;
}

// Internet Explorer with an automatic configuration script.
std::shared_ptr<MemoryRegistry> ScriptIERegistry(const std::string& url) {
  auto registry = BrowserRegistry(false);
  registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "AutoConfigURL", url);
  return registry;
}

// Runs GetProxy for `url` on every iteration; fails the run on a wrong answer.
void Detect(benchmark::State& state, CWaypost& detector, const char* url, const char* expected_host) {
  char host[1024];
  int port = 0;
  for (auto _ : state) {
    const int result = detector.GetProxy(url, host, 1023, &port);
    if (result != 1 || std::strcmp(host, expected_host) != 0) {
      state.SkipWithError("wrong answer");
      break;
    }
    benchmark::DoNotOptimize(host);
  }
}

void BM_GetProxy_IEManual(benchmark::State& state) {
  CWaypost detector(nullptr, nullptr, ManualIERegistry(), Environment());
  Detect(state, detector, "http://www.example.com/index.html", "proxy.corp.example");
}
BENCHMARK(BM_GetProxy_IEManual);

// The same settings read from a regedit export, as a host without a Wine
// prefix configures them: every detection also checks the file for changes.
void BM_GetProxy_IEManualFromFile(benchmark::State& state) {
  const std::string path = Fixture::Get().root() + "/ie_manual.reg";
  std::ofstream(path) << "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CLASSES_ROOT\\.html]\r\n@=\"htmlfile\"\r\n\r\n"
                         "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\r\n"
                         "@=\"\\\"C:\\\\Program Files\\\\Internet Explorer\\\\iexplore.exe\\\" -nohome\"\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
                         "\"ProxyEnable\"=dword:00000001\r\n"
                         "\"ProxyServer\"=\"http=proxy.corp.example:8080;https=secure.corp.example:8443\"\r\n"
                         "\"ProxyOverride\"=\"*.internal.example;<local>\"\r\n";
  auto registry = std::make_shared<waypost::RegFileRegistry>(std::vector<waypost::RegistryFile>{{path, std::nullopt}});
  CWaypost detector(nullptr, nullptr, registry, Environment());
  Detect(state, detector, "http://www.example.com/index.html", "proxy.corp.example");
}
BENCHMARK(BM_GetProxy_IEManualFromFile);

void BM_GetProxy_IEBypass(benchmark::State& state) {
  CWaypost detector(nullptr, nullptr, ManualIERegistry(), Environment());
  Detect(state, detector, "http://build.internal.example/job/1", "");
}
BENCHMARK(BM_GetProxy_IEBypass);

// AutoConfigURL of a script the host downloaded once; the started script
// answers (and is rebuilt every 16384 characters, as specified).
void BM_GetProxy_IEKeptScript(benchmark::State& state) {
  CWaypost detector(ServeScript, nullptr, ScriptIERegistry("http://intranet.example/proxy.pac"), Environment());
  Detect(state, detector, "http://www.example.com/index.html", "proxy.corp.example");
}
BENCHMARK(BM_GetProxy_IEKeptScript);

void BM_GetProxy_MozillaManual(benchmark::State& state) {
  CWaypost detector(nullptr, nullptr, BrowserRegistry(true), Environment("mozilla"));
  Detect(state, detector, "https://www.example.org/login", "secure.corp.example");
}
BENCHMARK(BM_GetProxy_MozillaManual);

void BM_GetProxy_MozillaBypass(benchmark::State& state) {
  CWaypost detector(nullptr, nullptr, BrowserRegistry(true), Environment("mozilla"));
  Detect(state, detector, "http://build.internal.example/job/1", "");
}
BENCHMARK(BM_GetProxy_MozillaBypass);

void BM_GetProxy_MozillaKeptScript(benchmark::State& state) {
  CWaypost detector(ServeScript, nullptr, BrowserRegistry(true), Environment("mozpac"));
  Detect(state, detector, "http://www.example.com/index.html", "proxy.corp.example");
}
BENCHMARK(BM_GetProxy_MozillaKeptScript);

// --- Desktops without a Windows registry --------------------------------------

// A detector with no registry: the desktop's default browser decides.
std::shared_ptr<MapEnvironment> DesktopEnvironment(const std::string& home) {
  auto env = Environment(home);
  env->Set("XDG_CONFIG_HOME", Fixture::Get().root() + "/" + home + "/.config");
  env->Set("XDG_CONFIG_DIRS", Fixture::Get().root() + "/none");
  env->Set("XDG_DATA_HOME", Fixture::Get().root() + "/none");
  env->Set("XDG_DATA_DIRS", Fixture::Get().root() + "/none");
  env->Set("WAYPOST_SYSROOT", Fixture::Get().root() + "/none");
  return env;
}

void BM_GetProxy_DesktopEnvironment(benchmark::State& state) {
  auto env = DesktopEnvironment("desktop-env");
  env->Set("http_proxy", "http://proxy.corp.example:3128");
  env->Set("no_proxy", ".internal.example,10.0.0.0/8");
  CWaypost detector(nullptr, nullptr, nullptr, env);
  Detect(state, detector, "http://www.example.com/index.html", "proxy.corp.example");
}
BENCHMARK(BM_GetProxy_DesktopEnvironment);

void BM_GetProxy_DesktopKde(benchmark::State& state) {
  auto env = DesktopEnvironment("desktop-kde");
  env->Set("XDG_CURRENT_DESKTOP", "KDE");
  env->Set("XDG_CONFIG_HOME", Fixture::Get().root() + "/kde");
  CWaypost detector(nullptr, nullptr, nullptr, env);
  Detect(state, detector, "http://www.example.com/index.html", "proxy.corp.example");
}
BENCHMARK(BM_GetProxy_DesktopKde);

void BM_GetProxy_Firefox(benchmark::State& state) {
  CWaypost detector(nullptr, nullptr, nullptr, DesktopEnvironment("firefox"));
  Detect(state, detector, "http://www.example.com/index.html", "proxy.corp.example");
}
BENCHMARK(BM_GetProxy_Firefox);

void BM_GetProxy_Chromium(benchmark::State& state) {
  auto env = DesktopEnvironment("chromium");
  env->Set("WAYPOST_SYSROOT", Fixture::Get().root() + "/chromium-root");
  CWaypost detector(nullptr, nullptr, nullptr, env);
  Detect(state, detector, "http://www.example.com/index.html", "proxy.corp.example");
}
BENCHMARK(BM_GetProxy_Chromium);

// KDE set to auto-discovery on a network without a "wpad" host, through the
// system's resolver. Arg 0: the first detection of a process (the failure is
// forgotten before each one, so each pays the lookup); arg 1: every later one
// within the retry time.
void BM_GetProxy_WpadWithoutHost(benchmark::State& state) {
  auto env = DesktopEnvironment("desktop-wpad");
  env->Set("XDG_CURRENT_DESKTOP", "KDE");
  env->Set("XDG_CONFIG_HOME", Fixture::Get().root() + "/kde-wpad");
  CWaypost detector(nullptr, nullptr, nullptr, env);
  const bool first = state.range(0) == 0;
  waypost::ForgetWpadFailure();
  char host[1024];
  int port = 0;
  if (!first) detector.GetProxy("http://www.example.com/", host, 1023, &port);
  for (auto _ : state) {
    if (first) waypost::ForgetWpadFailure();
    const int result = detector.GetProxy("http://www.example.com/index.html", host, 1023, &port);
    if (result != 1 || host[0] != '\0') {
      state.SkipWithError("wrong answer");
      break;
    }
  }
  waypost::ForgetWpadFailure();
}
BENCHMARK(BM_GetProxy_WpadWithoutHost)->Arg(0)->Arg(1);

// --- Cold start ------------------------------------------------------------------

constexpr const char kChildFlag[] = "--cold-start-child";

// In the child: one detection, then its time in microseconds on stdout.
int ColdStartChild(int mode, const std::string& root) {
  const auto start = std::chrono::steady_clock::now();
  auto registry = mode == 1 ? ScriptIERegistry("file://" + root + "/proxy.pac") : ManualIERegistry();
  auto env = std::make_shared<MapEnvironment>();
  env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
  CWaypost detector(nullptr, nullptr, registry, env);
  char host[1024];
  int port = 0;
  const int result = detector.GetProxy("http://www.example.com/index.html", host, 1023, &port);
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  if (result != 1 || std::strcmp(host, "proxy.corp.example") != 0) return 1;
  std::printf("%.1f\n", us);
  return 0;
}

void BM_ColdStart(benchmark::State& state) {
  const std::string self = "/proc/self/exe";
  const std::string mode = std::to_string(state.range(0));
  const std::string root = Fixture::Get().root();
  double process_ms = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"get_proxy_bench", kChildFlag, mode.c_str(), root.c_str(), nullptr};
    pid_t pid = 0;
    const auto spawned = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[64];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    process_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - spawned).count();
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
      state.SkipWithError("the child failed");
      break;
    }
    state.SetIterationTime(std::strtod(text.c_str(), nullptr) / 1e6);
  }
  state.counters["process_ms"] = benchmark::Counter(process_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ColdStart)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) return ColdStartChild(std::atoi(argv[2]), argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
