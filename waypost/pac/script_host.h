// What a running script needs from whoever runs it: somewhere to send its
// errors and alerts, a resolver for its name lookups, and the settings it
// reads. Internal to the library; the engine module compiles it too
// (engine_module.h), so only these virtual calls cross between the two.
//
// A host is handed to a script context when it is made and held by each
// realm the context starts (engine_thread.h); the natives reach the host of
// the script that is running on the thread, so a message or a lookup only
// ever reaches the host of the script that caused it. The detector's host
// forwards to its ProxyDebugMessage and its resolver; tests hand in a host
// that records.
//
// What a host sees, for a script /tmp/x.pac:
//   alert("hello")                 -> ScriptAlert("javascript-alert: hello\r\n")
//   "var a = ;" on line 3          -> ScriptError("Javascript error (flags=0x0): 'SyntaxError: expected
//                                     expression, got ';'\r\nOn line 3 of '/tmp/x.pac'\r\nLine contains:
//                                     'var a = ;'\r\n", 1)
//   a warning                      -> ScriptError("Javascript error (flags=0x1): ...", 1)
//   dnsResolve("intranet")         -> Resolver()->ResolveIPv4("intranet"), waited for until the run's
//                                     deadline (script_lookups.h)
//   dnsResolveEx("intranet")       -> Resolver()->ResolveAll("intranet")
//   myIpAddress()                  -> Resolver()->LocalHostName(), then its lookup
//   a start or call                -> Setting("WAYPOST_PAC_TIMEOUT_MS"): its time limit
// Messages arrive only while the host's context is the thread's reporting one
// (the context that started last and has not been stopped since); a
// context's lookups always reach its own host's resolver.
//
// Threads: a host is called on the thread that runs its context, except the
// resolver, which lookup threads call and which may outlive the host.
#ifndef WAYPOST_PAC_SCRIPT_HOST_H_
#define WAYPOST_PAC_SCRIPT_HOST_H_

#include <memory>
#include <optional>
#include <string>

namespace waypost {
class HostResolver;
}

namespace waypost::pac {

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // An error or warning of the script, in the lines shown above, at `level`
  // (1 for every script error).
  virtual void ScriptError(const char* text, int level) = 0;
  // One alert of the script: "javascript-alert: " and its text, cut to 1024
  // bytes, then "\r\n". Shown at level 0.
  virtual void ScriptAlert(const char* text) = 0;
  // The resolver for the script's name lookups; never null. Shared, since a
  // lookup that its run stopped waiting for goes on in a thread of its own.
  virtual std::shared_ptr<HostResolver> Resolver() = 0;
  // A setting of the script's runner by its environment name
  // ("WAYPOST_PAC_TIMEOUT_MS"); nullopt when unset.
  virtual std::optional<std::string> Setting(const char* name) const = 0;
};

// A host that shows nothing, reads the process's environment and resolves
// names through the system: what a context made without a host uses.
std::shared_ptr<ScriptHost> QuietScriptHost();

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_SCRIPT_HOST_H_
