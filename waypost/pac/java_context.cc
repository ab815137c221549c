// Script engine: not built yet; every start fails.
#include "waypost/pac/java_context.h"

class WaypostJavaContext::Engine {};

const char* JavaContextErrorMessage(int) { return nullptr; }

WaypostJavaContext::WaypostJavaContext(const char* preludePath, const char* pacPath, CWaypost* owner_,
                                       unsigned runtimeBytes, unsigned stackChunk)
    : prelude_path(preludePath ? preludePath : ""),
      pac_path(pacPath ? pacPath : ""),
      runtime_bytes(runtimeBytes),
      stack_chunk(stackChunk),
      owner(owner_) {
  Start();
}

WaypostJavaContext::~WaypostJavaContext() { Stop(); }

void WaypostJavaContext::Start() { status = WPJC_JS_RuntimeError; }
void WaypostJavaContext::Stop() {}
bool WaypostJavaContext::CallFindProxyForURL(const std::string&, std::string, std::string&) { return false; }
