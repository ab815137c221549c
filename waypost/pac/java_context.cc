// WaypostJavaContext on SpiderMonkey 102.
//
// The classic engine calls map onto the current engine like this:
//   runtime (JS_Init with a byte budget)  -> the calling thread's ThreadEngine:
//                                            its JSContext, made once per thread
//   context (JS_NewContext)               -> a ScriptRealm, the record of one
//                                            started script context
//   global object                         -> a global in the realm's own realm
//   JS_CompileFile / JS_ExecuteScript     -> a compiled stencil (cached by file
//                                            identity) instantiated and run
//   JS_DestroyContext / JS_Finish         -> dropping the global
// The byte budget and stack chunk size have no counterpart; the heap of each
// thread's context is capped instead, and the rebuild after stack_chunk
// characters applies as before: each rebuild is a new global, and both
// scripts run again in it.
//
// Every compile, top-level run and call runs under the watchdog: longer than
// WAYPOST_PAC_TIMEOUT_MS milliseconds (default 5000) and it is stopped and
// fails like any script error.
#include "waypost/pac/java_context.h"

#include <unistd.h>

#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Exception.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>
#include <js/ValueArray.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "waypost/pac/allocation_guard.h"
#include "waypost/pac/engine_thread.h"
#include "waypost/pac/script_host.h"
#include "waypost/pac/script_natives.h"
#include "waypost/pac/string_limits.h"
#include "waypost/util/text.h"

using waypost::pac::RunStop;
using waypost::pac::ScriptErrorReport;
using waypost::pac::ScriptRealm;
using waypost::pac::ThreadEngine;

namespace {

constexpr unsigned kDefaultTimeLimitMs = 5000;
constexpr unsigned long kMaxTimeLimitMs = 24ul * 3600 * 1000;

const char* const kStatusMessages[] = {
    "WaypostJavaContext error code = WPJC_NoError\n",
    "WaypostJavaContext error code = WPJC_BadArgument\n",
    "WaypostJavaContext error code = WPJC_FileMissing\n",
    "WaypostJavaContext error code = WPJC_JS_RuntimeError\n",
    "WaypostJavaContext error code = WPJC_JS_ContextError\n",
    "WaypostJavaContext error code = WPJC_JS_GlobalError\n",
    "WaypostJavaContext error code = WPJC_JS_CompilePreludeError\n",
    "WaypostJavaContext error code = WPJC_JS_ExecutePreludeError\n",
    "WaypostJavaContext error code = WPJC_JS_CompilePacFileError\n",
    "WaypostJavaContext error code = WPJC_JS_ExecutePacFileError\n",
    "WaypostJavaContext error code = WPJC_LastError\n",
};

// The host's WAYPOST_PAC_TIMEOUT_MS: a whole number of milliseconds from 1 to
// one day; anything else keeps the default.
unsigned ReadTimeLimit(const waypost::pac::ScriptHost& host) {
  std::optional<std::string> value = host.Setting("WAYPOST_PAC_TIMEOUT_MS");
  if (!value || value->empty() || value->size() > 9) return kDefaultTimeLimitMs;
  for (char c : *value) {
    if (c < '0' || c > '9') return kDefaultTimeLimitMs;
  }
  const unsigned long ms = std::strtoul(value->c_str(), nullptr, 10);
  if (ms == 0 || ms > kMaxTimeLimitMs) return kDefaultTimeLimitMs;
  return static_cast<unsigned>(ms);
}

unsigned AddCount(unsigned count, size_t add) {
  const size_t room = std::numeric_limits<unsigned>::max() - count;
  return add >= room ? std::numeric_limits<unsigned>::max() : count + static_cast<unsigned>(add);
}

// An engine string of `s`: UTF-8 when it is, otherwise byte for byte as
// Latin-1, so no text is ever refused.
JSString* NewScriptString(JSContext* cx, const std::string& s) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (!ascii) {
    if (JSString* str = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(s.data(), s.size()))) return str;
    JS_ClearPendingException(cx);
  }
  return JS_NewStringCopyN(cx, s.data(), s.size());
}

// Whether the pending exception is the engine's out-of-memory marker.
bool OutOfMemoryPending(JSContext* cx) {
  JS::RootedValue exception(cx);
  if (!JS_IsExceptionPending(cx) || !JS_GetPendingException(cx, &exception) || !exception.isString()) return false;
  bool match = false;
  JS::RootedString str(cx, exception.toString());
  return JS_StringEqualsLiteral(cx, str, "out of memory", &match) && match;
}

// Reports a failed run and, after running out of memory, collects so that the
// next run starts with room. Says whether the run hit a memory limit.
bool FinishFailedRun(JSContext* cx, RunStop why, long long elapsed_ms, unsigned limit_ms, const char* path) {
  if (OutOfMemoryPending(cx)) {
    // The engine's marker carries no place: the report names the script and
    // the limit instead.
    JS_ClearPendingException(cx);
    if (why == RunStop::kNone)
      why = waypost::pac::RefusedAllocation() != 0 ? RunStop::kLargeAllocation : RunStop::kHeapFull;
  }
  const bool out_of_memory = why == RunStop::kMemory || why == RunStop::kHeapFull || why == RunStop::kLargeAllocation;
  waypost::pac::ReportScriptFailure(cx, why, elapsed_ms, limit_ms, path);
  if (out_of_memory) JS_GC(cx);
  return out_of_memory;
}

}  // namespace

// What a context holds of the engine while it is started.
class WaypostJavaContext::Engine {
 public:
  ScriptRealm* realm = nullptr;  // released through ThreadEngine::Release
  unsigned limit_ms = kDefaultTimeLimitMs;
};

const char* JavaContextErrorMessage(int status) {
  if (status < 0 || status > WPJC_LastError) return nullptr;
  return kStatusMessages[status];
}

WaypostJavaContext::WaypostJavaContext(const char* preludePath, const char* pacPath,
                                       std::shared_ptr<waypost::pac::ScriptHost> host, unsigned runtimeBytes,
                                       unsigned stackChunk)
    : prelude_path(preludePath != nullptr ? preludePath : ""),
      pac_path(pacPath != nullptr ? pacPath : ""),
      runtime_bytes(runtimeBytes),
      stack_chunk(stackChunk),
      script_host(host != nullptr ? std::move(host) : waypost::pac::QuietScriptHost()),
      m_engine(new (std::nothrow) Engine) {
  // Never less than twice the chunk (unsigned, so a huge chunk wraps as the
  // classic computation did).
  if (stackChunk * 2u > runtime_bytes) runtime_bytes = stackChunk * 2u;
  Start();
}

WaypostJavaContext::~WaypostJavaContext() { Stop(); }

void WaypostJavaContext::Start() {
  status = WPJC_LastError;
  chars_used = 0;
  if (prelude_path.empty() || pac_path.empty()) {
    status = WPJC_BadArgument;
    return;
  }
  const bool prelude_exists = access(prelude_path.c_str(), F_OK) == 0;
  const bool pac_exists = access(pac_path.c_str(), F_OK) == 0;
  if (!prelude_exists || !pac_exists) {
    status = WPJC_FileMissing;
    return;
  }
  ThreadEngine* thread = ThreadEngine::Current();
  if (thread == nullptr || !m_engine) {
    status = WPJC_JS_RuntimeError;
    return;
  }
  m_engine->limit_ms = ReadTimeLimit(*script_host);

  auto* realm = new (std::nothrow) ScriptRealm(thread, script_host);
  if (realm == nullptr) {
    Stop();
    status = WPJC_JS_ContextError;
    return;
  }
  thread->Adopt(realm);
  m_engine->realm = realm;
  thread->StartReporting(realm);

  if (!realm->CreateGlobal()) {
    Stop();
    status = WPJC_JS_GlobalError;
    return;
  }
  realm->heap_base = thread->HeapBaseForNewRealm();
  realm->memory_base = thread->MemoryBaseForNewRealm(realm);
  const JavaContextError result = RunScripts();
  if (result != WPJC_NoError) Stop();
  status = result;
}

JavaContextError WaypostJavaContext::RunScripts() {
  ScriptRealm* realm = m_engine->realm;
  ThreadEngine* thread = realm->thread();
  JSContext* cx = thread->cx();
  JS::RootedObject global(cx, realm->global());
  JSAutoRealm entered(cx, global);
  // The standard classes come with the global's class (resolved on first
  // use, the buffer constructors limited as they are); the natives must
  // exist before any script declares the names.
  (void)waypost::pac::DefineNatives(cx, global);
  if (!waypost::pac::LimitStringNatives(cx, global)) {
    JS_ClearPendingException(cx);
    return WPJC_JS_GlobalError;
  }

  const unsigned limit = m_engine->limit_ms;
  if (!thread->BeginRun(limit)) return WPJC_JS_CompilePreludeError;
  struct Step {
    const std::string& path;
    JavaContextError compile_error;
    JavaContextError execute_error;
    bool keep_on_disk;
  };
  // Only the prelude, the library's own file, is kept compiled on disk: a
  // proxy script is downloaded, the user's, and changes without notice.
  const Step steps[] = {
      {prelude_path, WPJC_JS_CompilePreludeError, WPJC_JS_ExecutePreludeError, true},
      {pac_path, WPJC_JS_CompilePacFileError, WPJC_JS_ExecutePacFileError, false},
  };
  JavaContextError result = WPJC_NoError;
  const char* failed_path = nullptr;
  for (const Step& step : steps) {
    int read_error = 0;
    RefPtr<JS::Stencil> stencil = thread->StencilForFile(step.path, &read_error, step.keep_on_disk);
    JS::RootedScript script(cx);
    if (stencil) {
      JS::CompileOptions options(cx);
      waypost::pac::ScriptCompileOptions(options, step.path);
      script = JS::InstantiateGlobalStencil(cx, JS::InstantiateOptions(options), stencil);
    }
    if (!script || thread->StopRequested()) {
      result = step.compile_error;
      failed_path = step.path.c_str();
      if (read_error != 0) {
        // Exists but cannot be read (a directory, no permission).
        Text message;
        message.Format("can't open %s: %s", step.path.c_str(), std::strerror(read_error));
        ScriptErrorReport where;
        where.file = step.path.c_str();
        waypost::pac::ReportError(cx, message.Chars(), where);
      }
      break;
    }
    JS::RootedValue ignored(cx);
    if (!JS_ExecuteScript(cx, script, &ignored)) {
      result = step.execute_error;
      failed_path = step.path.c_str();
      break;
    }
  }
  const RunStop why = thread->EndRun();
  if (result == WPJC_NoError && why != RunStop::kNone) {
    // Asked to stop, yet the script ended before it noticed: still a failure.
    result = WPJC_JS_ExecutePacFileError;
    failed_path = pac_path.c_str();
  }
  if (result != WPJC_NoError) FinishFailedRun(cx, why, thread->RunElapsedMs(), limit, failed_path);
  return result;
}

void WaypostJavaContext::DropForMemory(ThreadEngine* thread) {
  // Left in place, what the context holds would count against the next one;
  // the next call finds no realm and starts again.
  Stop();
  thread->CollectBeforeNextStart();
}

void WaypostJavaContext::Stop() {
  if (ThreadEngine* thread = ThreadEngine::CurrentIfMade()) thread->StopReporting();
  if (m_engine && m_engine->realm != nullptr) {
    ThreadEngine::Release(m_engine->realm);
    m_engine->realm = nullptr;
  }
}

bool WaypostJavaContext::CallFindProxyForURL(const std::string& url, std::string host, std::string& answer) {
  if (chars_used >= stack_chunk) {
    Stop();
    Start();
  }
  if (status != WPJC_NoError) return false;
  ThreadEngine* thread = ThreadEngine::Current();
  if (thread == nullptr || !m_engine || m_engine->realm == nullptr || m_engine->realm->thread() != thread) {
    // Started on another thread (or that thread has ended): the engine binds
    // a context to its thread, so start again here; the scripts run again.
    Stop();
    Start();
    if (status != WPJC_NoError) return false;
    thread = ThreadEngine::Current();
  }
  JSContext* cx = thread->cx();
  JS::RootedObject global(cx, m_engine->realm->global());
  JSAutoRealm entered(cx, global);

  chars_used = AddCount(chars_used, host.size());
  JS::RootedString host_string(cx, NewScriptString(cx, host));
  if (!host_string) {
    JS_ClearPendingException(cx);
    return false;
  }
  chars_used = AddCount(chars_used, url.size());
  JS::RootedString url_string(cx, NewScriptString(cx, url));
  if (!url_string) {
    JS_ClearPendingException(cx);
    return false;
  }

  const unsigned limit = m_engine->limit_ms;
  if (!thread->BeginRun(limit)) return false;
  // Looked up inside the run: a getter is script code too. A script written
  // for the IPv6 extensions defines FindProxyForURLEx, which the browsers
  // that know the extensions call instead.
  JS::RootedValue function(cx);
  bool ok = JS_GetPropertyById(cx, global, thread->FindProxyExId(), &function);
  if (ok && !(function.isObject() && JS::IsCallable(&function.toObject()))) {
    ok = JS_GetPropertyById(cx, global, thread->FindProxyId(), &function);
  }
  if (ok && !(function.isObject() && JS::IsCallable(&function.toObject()))) {
    thread->EndRun();
    ScriptErrorReport where;
    where.file = pac_path.c_str();
    waypost::pac::ReportError(
        cx, function.isUndefined() ? "FindProxyForURL is not defined" : "FindProxyForURL is not a function", where);
    return false;
  }
  JS::RootedValue value(cx);
  if (ok) {
    JS::RootedValueArray<2> args(cx);
    args[0].setString(url_string);
    args[1].setString(host_string);
    ok = JS_CallFunctionValue(cx, global, function, args, &value);
  }
  const RunStop why = thread->EndRun();
  const long long run_ns = thread->RunElapsedNs();
  if (!ok || why != RunStop::kNone) {
    // A run asked to stop fails whatever it returned.
    if (FinishFailedRun(cx, why, run_ns / 1'000'000, limit, pac_path.c_str())) DropForMemory(thread);
    return false;
  }
  if (thread->HoldsTooMuch(m_engine->realm, run_ns)) {
    Text message;
    message.Format("script context dropped: it holds more than the limit of %zu MB; the next call starts it afresh",
                   waypost::pac::kScriptMemoryBytes >> 20);
    ScriptErrorReport where;
    where.file = pac_path.c_str();
    waypost::pac::ReportError(cx, message.Chars(), where);
    DropForMemory(thread);
    return false;
  }
  if (!value.isString()) return false;
  JS::RootedString result(cx, value.toString());
  JS::UniqueChars bytes = JS_EncodeStringToUTF8(cx, result);
  if (!bytes) {
    JS_ClearPendingException(cx);
    return false;
  }
  if (bytes.get()[0] == '\0') return false;
  answer = bytes.get();
  chars_used = AddCount(chars_used, answer.size());
  return true;
}
