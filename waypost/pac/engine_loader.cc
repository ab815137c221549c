// The shared library's engine: the module libwaypost-engine.so, loaded on the
// first script from the "waypost" folder beside this library. The folder is
// the one the library was loaded from (own_files.h), never found through a
// search path or the current folder: LD_LIBRARY_PATH, a writable folder on a
// path or a host that changed folder could otherwise hand every host a script
// engine of someone else's making. A module that another user owns or may
// write is not loaded.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "waypost/pac/engine_module.h"
#include "waypost/pac/own_files.h"
#include "waypost/pac/runner_client.h"

namespace waypost::pac {
namespace {

std::atomic<bool> g_load_tried{false};

struct LoadedEngine {
  ScriptEngine* engine = nullptr;
  std::string path;     // the module's file
  std::string failure;  // why it could not be used
};

// The module's path from this library's own folder, and whether it may be
// loaded.
bool ModulePath(std::string& path, std::string& failure) {
  const std::string& folder = OwnLibraryFolder();
  if (folder.empty()) {
    failure = "cannot find the library's own file";
    return false;
  }
  path = folder + kEngineModuleRelativePath;
  const std::string problem = CodeFileProblem(path);
  if (!problem.empty()) {
    failure = problem;
    return false;
  }
  return true;
}

LoadedEngine Load() {
  LoadedEngine loaded;
  if (!ModulePath(loaded.path, loaded.failure)) return loaded;
  // Never unloaded: the engine's thread-local contexts and exit handler stay
  // until the process ends.
  void* module = dlopen(loaded.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) {
    const char* why = dlerror();
    loaded.failure = why != nullptr ? why : "unknown error";
    return loaded;
  }
  using EntryFn = ScriptEngine* (*)(int, const char*);
  auto entry = reinterpret_cast<EntryFn>(dlsym(module, kEngineEntryPoint));
  if (entry == nullptr) {
    const char* why = dlerror();
    loaded.failure = why != nullptr ? why : "no entry point";
    return loaded;
  }
  loaded.engine = entry(kEngineInterfaceVersion, WAYPOST_PROJECT_VERSION);
  if (loaded.engine == nullptr) loaded.failure = "the module belongs to another build of the library";
  return loaded;
}

// Any SpiderMonkey library ("libmozjs-102.so.0", "libmozjs-115.so"), mapped
// before the module: then it is the host's.
int FindEngineLibrary(struct dl_phdr_info* info, size_t, void* found) {
  const char* path = info->dlpi_name;
  const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
  const char* name = slash != nullptr ? slash + 1 : path;
  if (name == nullptr || std::strncmp(name, "libmozjs", 8) != 0) return 0;
  *static_cast<bool*>(found) = true;
  return 1;
}

}  // namespace

bool HostCarriesScriptEngine() {
  // Before the module is loaded, any SpiderMonkey in the process is the
  // host's, and loading the module would only add a second one. After, the
  // engine tells its own from a host's.
  if (!g_load_tried.load()) {
    bool found = false;
    dl_iterate_phdr(FindEngineLibrary, &found);
    if (found) return true;
  }
  std::string why;
  const ScriptEngine* engine = LoadScriptEngine(why);
  return engine != nullptr && engine->HostHasEngine();
}

ScriptEngine* LoadScriptEngine(std::string& why) {
  static std::once_flag once;
  static LoadedEngine loaded;
  std::call_once(once, [] {
    g_load_tried = true;
    loaded = Load();
  });
  if (loaded.engine == nullptr) why = "cannot load the script engine " + loaded.path + ": " + loaded.failure;
  return loaded.engine;
}

}  // namespace waypost::pac
