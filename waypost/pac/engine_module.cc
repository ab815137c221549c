// The engine's side of engine_module.h: WaypostJavaContext behind the
// ScriptContext interface.
#include "waypost/pac/engine_module.h"

#include <cstring>
#include <new>

#include "waypost/pac/java_context.h"

namespace waypost::pac {
namespace {

EngineHost* g_host = nullptr;  // set once, before any script runs

class JavaScriptContext final : public ScriptContext {
 public:
  JavaScriptContext(const char* preludePath, const char* pacPath, CWaypost* owner, unsigned runtimeBytes,
                    unsigned stackChunk)
      : m_context(preludePath, pacPath, owner, runtimeBytes, stackChunk) {}

  int Status() const override { return m_context.status; }
  bool CallFindProxyForURL(const std::string& url, const std::string& host, std::string& answer) override {
    return m_context.CallFindProxyForURL(url, host, answer);
  }

 private:
  WaypostJavaContext m_context;
};

class JavaScriptEngine final : public ScriptEngine {
 public:
  ScriptContext* NewContext(const char* preludePath, const char* pacPath, CWaypost* owner, unsigned runtimeBytes,
                            unsigned stackChunk) override {
    return new (std::nothrow) JavaScriptContext(preludePath, pacPath, owner, runtimeBytes, stackChunk);
  }
  const char* StatusMessage(int status) const override { return JavaContextErrorMessage(status); }
};

}  // namespace

EngineHost* EngineHostOfModule() { return g_host; }

}  // namespace waypost::pac

extern "C" __attribute__((visibility("default"))) waypost::pac::ScriptEngine* waypost_script_engine(
    int version, const char* build, waypost::pac::EngineHost* host) {
  if (version != waypost::pac::kEngineInterfaceVersion || build == nullptr || host == nullptr ||
      std::strcmp(build, WAYPOST_PROJECT_VERSION) != 0) {
    return nullptr;
  }
  static waypost::pac::JavaScriptEngine engine;
  waypost::pac::g_host = host;
  return &engine;
}
