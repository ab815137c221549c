// The seam between the library and its script engine.
//
// The engine (the files of this folder that include SpiderMonkey's headers)
// is built as a private module, libwaypost-engine.so, installed in the
// "waypost" folder beside the shared library and loaded on the first script:
// a host whose detections need no script never maps libmozjs, which costs
// every process that links it several milliseconds before main. Both sides
// compile this header, so the classes below are the whole interface: one
// extern "C" entry point that returns the engine, whose virtual functions
// the library calls. The static library links the engine in directly.
#ifndef WAYPOST_PAC_ENGINE_MODULE_H_
#define WAYPOST_PAC_ENGINE_MODULE_H_

#include <memory>
#include <string>

namespace waypost::pac {

class ScriptHost;

// Changed whenever a class below or ScriptHost changes: a module of another
// build is refused.
constexpr int kEngineInterfaceVersion = 3;

// Where the module lives, relative to the folder of the shared library.
constexpr char kEngineModuleRelativePath[] = "waypost/libwaypost-engine.so";
constexpr char kEngineEntryPoint[] = "waypost_script_engine";

// One started script: the prelude and the script file run in a context of
// their own, as WaypostJavaContext describes.
class ScriptContext {
 public:
  virtual ~ScriptContext() = default;
  // A JavaContextError; WPJC_NoError when started.
  virtual int Status() const = 0;
  // The script's answer for `url` and `host`; see
  // WaypostJavaContext::CallFindProxyForURL.
  virtual bool CallFindProxyForURL(const std::string& url, const std::string& host, std::string& answer) = 0;
};

class ScriptEngine {
 public:
  // Starts the two scripts with `host` (script_host.h), which gets their
  // messages and resolves their names; read Status() afterwards. Null only
  // when out of memory.
  virtual ScriptContext* NewContext(const char* preludePath, const char* pacPath, std::shared_ptr<ScriptHost> host,
                                    unsigned runtimeBytes, unsigned stackChunk) = 0;
  // The diagnostic line for a start's status, or null.
  virtual const char* StatusMessage(int status) const = 0;
  // Whether the process has a SpiderMonkey of its own, so that this engine
  // must not start (see engine_presence.h); false once it has started.
  virtual bool HostHasEngine() const = 0;

 protected:
  ~ScriptEngine() = default;
};

// The process's engine, loaded on first use; null when it cannot be loaded,
// with the diagnostic line saying why in `why`:
//   "cannot load the script engine /usr/lib/waypost/libwaypost-engine.so: <reason>"
ScriptEngine* LoadScriptEngine(std::string& why);

}  // namespace waypost::pac

// The module's entry point: the engine when `version` and `build` (the
// project version) are its own, else null.
extern "C" waypost::pac::ScriptEngine* waypost_script_engine(int version, const char* build);

#endif  // WAYPOST_PAC_ENGINE_MODULE_H_
