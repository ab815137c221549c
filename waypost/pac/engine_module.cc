// The engine's side of engine_module.h: WaypostJavaContext behind the
// ScriptContext interface.
#include "waypost/pac/engine_module.h"

#include <cstring>
#include <new>

#include "waypost/pac/engine_presence.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/script_host.h"

namespace waypost::pac {
namespace {

// Owns its context by value, so the context lives exactly as long as this object and ends when the
// caller deletes it through ScriptContext's virtual destructor.
class JavaScriptContext final : public ScriptContext {
 public:
  JavaScriptContext(const char* preludePath, const char* pacPath, std::shared_ptr<ScriptHost> host,
                    unsigned runtimeBytes, unsigned stackChunk)
      : m_context(preludePath, pacPath, std::move(host), runtimeBytes, stackChunk) {}

  int Status() const override { return m_context.status; }
  bool CallFindProxyForURL(const std::string& url, const std::string& host, std::string& answer) override {
    return m_context.CallFindProxyForURL(url, host, answer);
  }

 private:
  WaypostJavaContext m_context;
};

class JavaScriptEngine final : public ScriptEngine {
 public:
  ScriptContext* NewContext(const char* preludePath, const char* pacPath, std::shared_ptr<ScriptHost> host,
                            unsigned runtimeBytes, unsigned stackChunk) override {
    // The caller owns the result. The nothrow form turns only a failed allocation of this object
    // into null; a script that fails to start still yields an object, whose Status() tells why.
    return new (std::nothrow) JavaScriptContext(preludePath, pacPath, std::move(host), runtimeBytes, stackChunk);
  }
  const char* StatusMessage(int status) const override { return JavaContextErrorMessage(status); }
  bool HostHasEngine() const override { return OtherEngineInProcess(); }
};

}  // namespace

}  // namespace waypost::pac

extern "C" __attribute__((visibility("default"))) waypost::pac::ScriptEngine* waypost_script_engine(int version,
                                                                                                    const char* build) {
  // Both must match: version 3 from a build with another project version still gets null. The null
  // test comes first because strcmp may not be given a null pointer.
  if (version != waypost::pac::kEngineInterfaceVersion || build == nullptr ||
      std::strcmp(build, WAYPOST_PROJECT_VERSION) != 0) {
    return nullptr;
  }
  // Made on the first accepted call and shared by all later ones; callers must not delete it.
  static waypost::pac::JavaScriptEngine engine;
  return &engine;
}
