// WaypostJavaContext: one started script engine for one proxy auto-config
// script. It runs the prelude and the script, then answers any number of
// FindProxyForURL(url, host) calls. Script errors and alerts reach its host
// (script_host.h), and its scripts resolve names through the host's resolver:
// for a detector, its ProxyDebugMessage and its resolver.
//
//   WaypostJavaContext js(prelude, "/etc/proxy.pac", host, 655360, 16384);
//   std::string answer;
//   if (js.status == WPJC_NoError && js.CallFindProxyForURL(url, host, answer))
//     ...  // answer: "PROXY proxy.example.com:8080; DIRECT"
//
// Threads: a context belongs to the thread that started it, and is used from
// one thread at a time. Destroy it on that thread: what it holds in the
// engine can only be released there (destroyed elsewhere, it is handed back
// to its thread, which releases it at its next use of the engine or when it
// ends). Called on another thread, it starts again there first, running both
// scripts again. Contexts on different threads run at the same time; several
// on one thread can be alive at once.
//
// A compile, top-level run or call longer than WAYPOST_PAC_TIMEOUT_MS
// milliseconds (the host's setting; default 5000) is stopped and fails
// like any script error, as do deep recursion and running out of memory.
//
// The engine's types never appear here; they live in java_context.cc.
#ifndef WAYPOST_PAC_JAVA_CONTEXT_H_
#define WAYPOST_PAC_JAVA_CONTEXT_H_

#include <memory>
#include <string>

namespace waypost::pac {
class ScriptHost;
class ThreadEngine;
}  // namespace waypost::pac

enum JavaContextError {
  WPJC_NoError = 0,
  WPJC_BadArgument = 1,
  WPJC_FileMissing = 2,
  WPJC_JS_RuntimeError = 3,
  WPJC_JS_ContextError = 4,
  WPJC_JS_GlobalError = 5,
  WPJC_JS_CompilePreludeError = 6,
  WPJC_JS_ExecutePreludeError = 7,
  WPJC_JS_CompilePacFileError = 8,
  WPJC_JS_ExecutePacFileError = 9,
  WPJC_LastError = 10,  // a start is under way
};

// The message printed for a failed start; null for values above 10.
const char* JavaContextErrorMessage(int status);

class WaypostJavaContext {
 public:
  // Sets up and starts; read `status` afterwards. A null `host` is a quiet
  // one (QuietScriptHost).
  WaypostJavaContext(const char* preludePath, const char* pacPath, std::shared_ptr<waypost::pac::ScriptHost> host,
                     unsigned runtimeBytes, unsigned stackChunk);
  ~WaypostJavaContext();

  WaypostJavaContext(const WaypostJavaContext&) = delete;
  WaypostJavaContext& operator=(const WaypostJavaContext&) = delete;

  // Builds the engine state and runs both scripts; the outcome in `status`.
  void Start();
  // Releases what Start built; safe when nothing is built.
  void Stop();
  // True with the script's answer in `answer`; false, leaving `answer` as it
  // was, for a failed context, a script error, or an answer that is not a
  // non-empty string. Rebuilds (Stop, Start) first once `chars_used` has
  // reached `stack_chunk`.
  bool CallFindProxyForURL(const std::string& url, std::string host, std::string& answer);

  std::string prelude_path;
  std::string pac_path;
  unsigned runtime_bytes = 0;
  unsigned stack_chunk = 0;
  unsigned chars_used = 0;
  JavaContextError status = WPJC_LastError;
  // Whom the scripts report to and resolve names through; never null.
  std::shared_ptr<waypost::pac::ScriptHost> script_host;

 private:
  class Engine;
  // Drops the started scripts after they took too much memory; the next
  // call starts them again.
  void DropForMemory(waypost::pac::ThreadEngine* thread);
  // Steps from the natives to running the script file; the status to set.
  JavaContextError RunScripts();

  std::unique_ptr<Engine> m_engine;
};

#endif  // WAYPOST_PAC_JAVA_CONTEXT_H_
