// The natives never raise script exceptions: Waypost_Alert and Waypost_isInNet
// always succeed, Waypost_ResolveIPEx answers "" for anything it cannot
// resolve, and Waypost_ResolveIP either answers (with "" for a name
// that does not resolve) or gives up without an exception, which ends the
// script run silently, as the classic engine did for a failed native.
#include "waypost/pac/script_natives.h"

#include <arpa/inet.h>

#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/String.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "waypost/pac/allocation_guard.h"
#include "waypost/pac/my_ip_address.h"
#include "waypost/platform/host_resolver.h"
#include "waypost/platform/idna.h"
#include "waypost/platform/utf16.h"
#include "waypost/util/terminal_text.h"
#include "waypost/util/text.h"

namespace waypost::pac {

namespace {

constexpr size_t kMaxHostName = 255;
// An alert is cut to this many bytes (and characters), and a run shows this
// many alerts: a
// script that alerts in a loop must not fill the diagnostics.
constexpr size_t kMaxAlertBytes = 1024;
constexpr unsigned kMaxAlertsPerRun = 100;

// An error report's source line, in UTF-8.
std::string LineText(const char16_t* line, size_t length) {
  std::string out;
  {
    waypost::Utf16ToUtf8 convert(out);
    for (size_t i = 0; i < length; ++i) convert.Unit(static_cast<uint16_t>(line[i]));
  }
  return out;
}

// ReportError with the place the engine's report names.
void ReportEngineError(JSContext* cx, const char* message, const JSErrorReport& report, unsigned flags) {
  std::string line_text;
  if (report.linebuf() != nullptr) line_text = LineText(report.linebuf(), report.linebufLength());
  ScriptErrorReport where;
  where.flags = flags;
  where.line = static_cast<int>(report.lineno);
  where.file = report.filename;
  where.line_text = report.linebuf() != nullptr ? line_text.c_str() : nullptr;
  ReportError(cx, message, where);
}

// The argument as UTF-8 when it is a string; null when it is absent, not a
// string, or cannot be converted.
JS::UniqueChars StringArgument(JSContext* cx, const JS::CallArgs& args, unsigned i) {
  if (i >= args.length() || !args[i].isString()) return nullptr;
  JS::RootedString str(cx, args[i].toString());
  JS::UniqueChars bytes = JS_EncodeStringToUTF8(cx, str);
  if (!bytes) JS_ClearPendingException(cx);
  return bytes;
}

// A lookup for the script of `realm`, running on `cx`: through its host's
// resolver, remembered by its context and waiting no longer than its run may
// last. Nullopt when the run's time ran out first; the run is then stopped as
// any run past its limit.
std::optional<std::vector<std::string>> LookUp(JSContext* cx, ScriptRealm& realm,
                                               const std::shared_ptr<HostResolver>& resolver, const std::string& host,
                                               bool all) {
  ThreadEngine* engine = ThreadEngine::FromContext(cx);
  const int64_t deadline = engine != nullptr ? engine->RunDeadlineNs() : 0;
  if (deadline == 0) {
    // Outside a run nothing bounds the wait but the resolver itself.
    if (all) return resolver->ResolveAll(host);
    std::optional<std::string> first = resolver->ResolveIPv4(host);
    return first ? std::vector<std::string>{*first} : std::vector<std::string>{};
  }
  std::optional<std::vector<std::string>> found = realm.lookups.Resolve(resolver, host, all, deadline);
  if (!found) engine->StopRun(RunStop::kTimeLimit);
  return found;
}

const JSFunctionSpec kNatives[] = {
    JS_FN("Waypost_ResolveIP", Waypost_ResolveIP, 1, 0),
    JS_FN("Waypost_isInNet", Waypost_isInNet, 1, 0),
    JS_FN("Waypost_Alert", Waypost_Alert, 1, 0),
    JS_FN("Waypost_ResolveIPEx", Waypost_ResolveIPEx, 1, 0),
    JS_FN("Waypost_MyIpAddress", Waypost_MyIpAddress, 0, 0),
    JS_FN("Waypost_MyIpAddressEx", Waypost_MyIpAddressEx, 0, 0),
    JS_FS_END,
};

// myIpAddress and myIpAddressEx: the machine's own addresses, found as
// my_ip_address.h says, joined by ";"; "" when there is none. The host
// name's addresses are looked up as dnsResolveEx looks names up (remembered,
// bounded by the run's time).
bool MyIpAddressNative(JSContext* cx, unsigned argc, JS::Value* vp, MyIpMode mode) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ThreadEngine* engine = ThreadEngine::FromContext(cx);
  if (engine != nullptr && engine->StopRequested()) return false;
  ScriptRealm* realm = ScriptRealm::Running(cx);
  if (realm == nullptr) return false;
  std::shared_ptr<HostResolver> resolver = realm->host().Resolver();
  bool timedOut = false;
  const HostNameAddresses hostNameAddresses = [&]() -> std::vector<std::string> {
    const std::string name = resolver->LocalHostName().value_or("").substr(0, kMaxHostName);
    if (name.empty()) return {};
    std::optional<std::vector<std::string>> found = LookUp(cx, *realm, resolver, name, true);
    if (!found) {
      timedOut = true;
      return {};
    }
    return *found;
  };
  const std::vector<std::string> mine = FindMyIpAddresses(*resolver, mode, hostNameAddresses);
  if (timedOut) return false;
  std::string text;
  for (const std::string& address : mine) {
    if (!text.empty()) text += ';';
    text += address;
  }
  JSString* str = JS_NewStringCopyN(cx, text.data(), text.size());
  if (str == nullptr) return false;
  args.rval().setString(str);
  return true;
}

}  // namespace

bool Waypost_MyIpAddress(JSContext* cx, unsigned argc, JS::Value* vp) {
  return MyIpAddressNative(cx, argc, vp, MyIpMode::kMyIpAddress);
}

bool Waypost_MyIpAddressEx(JSContext* cx, unsigned argc, JS::Value* vp) {
  return MyIpAddressNative(cx, argc, vp, MyIpMode::kMyIpAddressEx);
}

void ReportError(JSContext* cx, const char* message, const ScriptErrorReport& report) {
  // The three lines are the report's own; a script's message (or a file
  // name) with line ends of its own would add lines that look like ours.
  const std::string shownMessage = EscapeLineEnds(message != nullptr ? message : "(null)");
  const std::string shownFile = EscapeLineEnds(report.file != nullptr ? report.file : "(null)");
  const std::string shownLine = EscapeLineEnds(report.line_text != nullptr ? report.line_text : "(null)");
  Text text;
  text.Format("Javascript error (flags=0x%x): '%s'\r\nOn line %d of '%s'\r\nLine contains: '%s'\r\n", report.flags,
              shownMessage.c_str(), report.line, shownFile.c_str(), shownLine.c_str());
  ForwardMessage(cx, text.Chars(), 1);
}

ScriptHost* ReportingHost(JSContext* cx) {
  const ThreadEngine* engine = ThreadEngine::FromContext(cx);
  const ScriptRealm* realm = ScriptRealm::Running(cx);
  if (engine == nullptr || !engine->Reports(realm)) return nullptr;
  return &realm->host();
}

void ForwardMessage(JSContext* cx, const char* text, int level) {
  if (ScriptHost* host = ReportingHost(cx)) host->ScriptError(text, level);
}

bool DefineNatives(JSContext* cx, JS::HandleObject global) { return JS_DefineFunctions(cx, global, kNatives); }

void ReportWarning(JSContext* cx, JSErrorReport* report) {
  // A run stopped from outside gets the engine's own "terminated" warning;
  // the stop has a report of its own.
  ThreadEngine* engine = ThreadEngine::FromContext(cx);
  if (engine != nullptr && engine->StopRequested()) return;
  ReportEngineError(cx, report->message().c_str(), *report, kReportWarningFlag);
}

void ReportScriptFailure(JSContext* cx, RunStop why, long long elapsed_ms, unsigned limit_ms, const char* script_path) {
  if (JS_IsExceptionPending(cx)) {
    JS::ExceptionStack stack(cx);
    if (!JS::StealPendingExceptionStack(cx, &stack)) {
      JS_ClearPendingException(cx);
      return;
    }
    // No side effects: a script's own toString must not run after its time
    // limit stopped applying.
    JS::ErrorReportBuilder builder(cx);
    if (!builder.init(cx, stack, JS::ErrorReportBuilder::NoSideEffects)) {
      JS_ClearPendingException(cx);
      return;
    }
    ReportEngineError(cx, builder.toStringResult().c_str(), *builder.report(), 0);
    return;
  }
  if (why == RunStop::kNone) return;

  ThreadEngine* engine = ThreadEngine::FromContext(cx);
  Text message;
  switch (why) {
    case RunStop::kTimeLimit:
      message.Format("script stopped after %lld ms: it ran longer than the limit of %u ms (WAYPOST_PAC_TIMEOUT_MS)",
                     elapsed_ms, limit_ms);
      break;
    case RunStop::kMemory:
      message.Format(
          "script stopped after %lld ms: out of memory: the script context used more than its limit of %zu MB",
          elapsed_ms, kScriptMemoryBytes >> 20);
      break;
    case RunStop::kHeapFull:
      message.Format("script stopped after %lld ms: out of memory: the script heap is full (limit %u MB)", elapsed_ms,
                     static_cast<unsigned>(kContextHeapBytes >> 20));
      break;
    case RunStop::kLargeAllocation:
      message.Format(
          "script stopped after %lld ms: out of memory: a string or buffer of %zu bytes is larger than the limit of %zu MB",
          elapsed_ms, RefusedAllocation(), kMaxEngineAllocation >> 20);
      break;
    default:
      message.Format("script stopped after %lld ms: the process is exiting", elapsed_ms);
      break;
  }
  ScriptErrorReport where;
  where.file = script_path;
  if (engine != nullptr && !engine->StoppedFile().empty()) {
    where.file = engine->StoppedFile().c_str();
    where.line = static_cast<int>(engine->StoppedLine());
  }
  ReportError(cx, message.Chars(), where);
}

bool Waypost_Alert(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 1 || !args[0].isString()) return true;
  JS::RootedString message(cx, args[0].toString());
  const size_t length = JS_GetStringLength(message);
  if (length == 0) return true;
  ThreadEngine* engine = ThreadEngine::FromContext(cx);
  if (engine == nullptr) return true;
  const unsigned number = engine->CountAlert();
  if (number > kMaxAlertsPerRun + 1) return true;
  ScriptHost* host = ReportingHost(cx);
  if (host == nullptr) return true;
  Text line;
  if (number == kMaxAlertsPerRun + 1) {
    line.Format("javascript-alert: (more alerts in this run are not shown; at most %u a run)\r\n", kMaxAlertsPerRun);
  } else {
    // Only what is shown is converted: an alert may be megabytes long.
    if (length > kMaxAlertBytes) message = JS_NewDependentString(cx, message, 0, kMaxAlertBytes);
    JS::UniqueChars bytes = message ? JS_EncodeStringToUTF8(cx, message) : nullptr;
    if (!bytes) {
      JS_ClearPendingException(cx);
      return true;
    }
    if (bytes.get()[0] == '\0') return true;  // shown as C text: nothing to show
    std::string text = bytes.get();
    if (text.size() > kMaxAlertBytes || length > kMaxAlertBytes) {
      size_t cut = std::min(text.size(), kMaxAlertBytes);
      while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
      text += "... (" + std::to_string(length) + " characters, cut)";
    }
    line.Format("javascript-alert: %s\r\n", EscapeLineEnds(text).c_str());
  }
  host->ScriptAlert(line.Chars());
  return true;
}

bool Waypost_isInNet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  if (argc != 3) return true;
  JS::UniqueChars ip = StringArgument(cx, args, 0);
  JS::UniqueChars pattern = StringArgument(cx, args, 1);
  JS::UniqueChars mask = StringArgument(cx, args, 2);
  if (!ip || !pattern || !mask) return true;
  // inet_addr: text that is not an address gives all ones, the same value as
  // 255.255.255.255; byte order is the same for all three.
  const in_addr_t a = inet_addr(ip.get());
  const in_addr_t p = inet_addr(pattern.get());
  const in_addr_t m = inet_addr(mask.get());
  args.rval().setBoolean(((a ^ p) & m) == 0);
  return true;
}

bool Waypost_ResolveIP(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc < 1 || !args[0].isString()) return false;
  JS::RootedString name(cx, args[0].toString());
  return ResolveHostToString(cx, name, args.rval());
}

bool Waypost_ResolveIPEx(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::UniqueChars bytes = StringArgument(cx, args, 0);
  std::string text;
  ThreadEngine* engine = ThreadEngine::FromContext(cx);
  // A run stopped from outside gives up before a lookup, as dnsResolve does.
  if (engine != nullptr && engine->StopRequested()) return false;
  ScriptRealm* realm = ScriptRealm::Running(cx);
  if (bytes && realm != nullptr) {
    std::string host(bytes.get(), std::min(std::strlen(bytes.get()), kMaxHostName));
    std::shared_ptr<HostResolver> resolver = realm->host().Resolver();
    if (host.empty()) host = resolver->LocalHostName().value_or("").substr(0, kMaxHostName);
    // The resolver is asked for the name's IDNA form, as browsers ask; a
    // name IDNA refuses does not resolve.
    host = HostToAscii(host).value_or("");
    if (!host.empty()) {
      std::optional<std::vector<std::string>> found = LookUp(cx, *realm, resolver, host, true);
      if (!found) return false;
      for (const std::string& address : *found) {
        if (!text.empty()) text += ';';
        text += address;
      }
    }
  }
  JSString* str = JS_NewStringCopyN(cx, text.data(), text.size());
  if (str == nullptr) return false;
  args.rval().setString(str);
  return true;
}

bool ResolveHostToString(JSContext* cx, JS::HandleString name, JS::MutableHandleValue result) {
  JS::UniqueChars bytes = JS_EncodeStringToUTF8(cx, name);
  if (!bytes) return false;
  std::string host(bytes.get(), std::min(std::strlen(bytes.get()), kMaxHostName));
  // A run stopped from outside gives up before a lookup that could take the
  // resolver's whole time-out.
  ThreadEngine* engine = ThreadEngine::FromContext(cx);
  if (engine != nullptr && engine->StopRequested()) return false;
  ScriptRealm* realm = ScriptRealm::Running(cx);
  if (realm == nullptr) return false;
  std::shared_ptr<HostResolver> resolver = realm->host().Resolver();
  if (host.empty()) {
    std::optional<std::string> local = resolver->LocalHostName();
    if (!local || local->empty()) return false;
    host = local->substr(0, kMaxHostName);
  }
  // The resolver is asked for the name's IDNA form ("Bücher.ch" ->
  // "xn--bcher-kva.ch"), as browsers ask; a name IDNA refuses does not
  // resolve.
  const std::optional<std::string> ascii = HostToAscii(host);
  std::optional<std::vector<std::string>> found = ascii && !ascii->empty() ? LookUp(cx, *realm, resolver, *ascii, false)
                                                                           : std::vector<std::string>{};
  if (!found) return false;
  const std::string text = found->empty() ? std::string() : found->front();
  JSString* str = JS_NewStringCopyN(cx, text.data(), text.size());
  if (str == nullptr) return false;
  result.setString(str);
  return true;
}

}  // namespace waypost::pac
