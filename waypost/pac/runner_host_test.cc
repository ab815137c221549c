// A host that runs SpiderMonkey itself, as gjs does: it starts the engine
// and uses it before and after the library's first script. The library must
// see the engine and run its script in the runner: a second JS_Init in this
// process would crash it, and the library's exit handler would shut the
// host's engine down under it.
//
//   runner_host_test PAC_FILE URL EXPECTED_ANSWER
// Exits 0 when the script answered EXPECTED_ANSWER through a runner and the
// host's own engine still works; prints what went wrong otherwise.
#include <dirent.h>
#include <unistd.h>

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Initialization.h>
#include <js/SourceText.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "waypost/waypost.h"
#ifdef WAYPOST_STATIC_HOST
#include "waypost/pac/runner_client.h"
#endif

namespace {

const JSClass kGlobal = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The host's own use of its engine: 6 * 7 in a global of its own.
bool HostEngineWorks(JSContext* cx) {
  JS::RealmOptions options;
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobal, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global) return false;
  JSAutoRealm realm(cx, global);
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("host.js", 1);
  const char text[] = "6 * 7";
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, text, std::strlen(text), JS::SourceOwnership::Borrowed)) return false;
  JS::RootedValue result(cx);
  return JS::Evaluate(cx, compile, source, &result) && result.isInt32() && result.toInt32() == 42;
}

// Children of this process named after the runner.
int RunnerChildren() {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* entry = readdir(proc)) {
    if (std::atoi(entry->d_name) <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(waypost-pac-run") == std::string::npos) continue;
    const size_t close = line.rfind(')');
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) ++count;
  }
  closedir(proc);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PAC_FILE URL EXPECTED_ANSWER\n", argv[0]);
    return 2;
  }
#ifdef WAYPOST_STATIC_HOST
  waypost::pac::SetScriptRunnerPath(WAYPOST_RUNNER_PATH);
#endif
  if (!JS_Init()) {
    std::fprintf(stderr, "the host's JS_Init failed\n");
    return 1;
  }
  JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (cx == nullptr || !JS::InitSelfHostedCode(cx) || !HostEngineWorks(cx)) {
    std::fprintf(stderr, "the host's engine does not run\n");
    return 1;
  }

  int failures = 0;
  {
    CWaypost detector(nullptr, nullptr);
    const std::string pac_url = std::string("file://") + argv[1];
    char answer[1024] = "";
    int size = sizeof answer;
    const int result = detector.GetProxyFromPAC(argv[2], pac_url.c_str(), answer, &size);
    std::printf("GetProxyFromPAC: %d \"%s\"\n", result, answer);
    if (result != 0 || std::strcmp(answer, argv[3]) != 0) {
      std::fprintf(stderr, "expected 0 \"%s\"\n", argv[3]);
      ++failures;
    }
    if (RunnerChildren() != 1) {
      std::fprintf(stderr, "the script did not run in a runner\n");
      ++failures;
    }
  }
  if (!HostEngineWorks(cx)) {
    std::fprintf(stderr, "the host's engine stopped working after the library's script\n");
    ++failures;
  }
  // The host shuts its engine down; the library must not have done so, nor
  // do it again at exit.
  JS_DestroyContext(cx);
  JS_ShutDown();
  return failures == 0 ? 0 : 1;
}
