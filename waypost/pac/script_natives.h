// What scripts see of their host: the natives, and the way their errors,
// warnings and alerts reach the host of the realm that runs them
// (script_host.h). Internal to pac/.
#ifndef WAYPOST_PAC_SCRIPT_NATIVES_H_
#define WAYPOST_PAC_SCRIPT_NATIVES_H_

#include <jsapi.h>

#include "waypost/pac/engine_thread.h"

namespace waypost::pac {

// The flag that marks a warning in an error line (the classic engine's
// JSREPORT_WARNING); errors show 0.
constexpr unsigned kReportWarningFlag = 0x1;

// Where an error or warning was found. Null file or line text print as
// "(null)".
struct ScriptErrorReport {
  unsigned flags = 0;
  int line = 0;
  const char* file = nullptr;
  const char* line_text = nullptr;
};

// Sends
//   Javascript error (flags=0x0): 'SyntaxError: missing ; before statement'
//   On line 3 of '/tmp/x.pac'
//   Line contains: 'var a = ;'
// (lines joined by "\r\n", one trailing "\r\n") through ForwardMessage at
// level 1.
void ReportError(JSContext* cx, const char* message, const ScriptErrorReport& report);

// The host of the realm running on `cx` when that realm is its thread's
// reporting one; null otherwise, and then the script's messages are dropped.
ScriptHost* ReportingHost(JSContext* cx);

// Passes `text` to the ScriptError of ReportingHost(cx), if any.
void ForwardMessage(JSContext* cx, const char* text, int level);

// Defines Waypost_ResolveIP, Waypost_isInNet, Waypost_Alert,
// Waypost_ResolveIPEx, Waypost_MyIpAddress and Waypost_MyIpAddressEx on
// `global`.
bool DefineNatives(JSContext* cx, JS::HandleObject global);

// The engine's warning reporter: ReportError with the warning flag.
void ReportWarning(JSContext* cx, JSErrorReport* report);

// After a compile, run or call that failed: reports the pending exception
// (and clears it), or says why the run was stopped from outside. A failure
// with neither (a native that gave up) is not reported. `limit_ms` and
// `elapsed_ms` fill the time-limit message, `script_path` names the script
// when the engine cannot say where it stopped.
void ReportScriptFailure(JSContext* cx, RunStop why, long long elapsed_ms, unsigned limit_ms, const char* script_path);

// The natives, with the engine's native signature.
bool Waypost_ResolveIP(JSContext* cx, unsigned argc, JS::Value* vp);
bool Waypost_isInNet(JSContext* cx, unsigned argc, JS::Value* vp);
bool Waypost_Alert(JSContext* cx, unsigned argc, JS::Value* vp);
// Every address of the name (IPv6 and IPv4) joined by ";", "" when it does
// not resolve or is not text; "" names this machine. Through the same
// resolver as Waypost_ResolveIP: the running realm's host's.
bool Waypost_ResolveIPEx(JSContext* cx, unsigned argc, JS::Value* vp);

// This machine's address (myIpAddress: one, IPv4 first) or addresses
// (myIpAddressEx: ";"-separated), found as pac/my_ip_address.h says; "" when
// it has none but loopback. False when the run's time ran out.
bool Waypost_MyIpAddress(JSContext* cx, unsigned argc, JS::Value* vp);
bool Waypost_MyIpAddressEx(JSContext* cx, unsigned argc, JS::Value* vp);

// Resolves `name` (at most 255 bytes of it; "" means this machine's name) to
// its first IPv4 address as dotted text, or "" when it does not resolve, into
// `result`. False, with nothing set, when there is no local host name or no
// memory.
bool ResolveHostToString(JSContext* cx, JS::HandleString name, JS::MutableHandleValue result);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_SCRIPT_NATIVES_H_
