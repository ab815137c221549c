// Hostile proxy auto-config scripts through GetProxyFromPAC, as a detector
// meets them when a proxy or a web server hands it something else than a
// well-behaved script: endless loops, endless recursion, endless allocation,
// answers that are huge or not text, natives called with odd arguments,
// exceptions, and files that are not JavaScript at all.
//
// Each row runs through the answer form and the host-and-port form of one
// detector that serves the whole table, with a short time limit. A row fails
// with its code and the diagnostic the engine gives for it, never a crash or
// a hang, and the same detector answers a good script right after.
//
// WAYPOST_HOSTILE_TABLE=1 prints the table of what happened, one line a row.
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/pac/fake_host_resolver.h"
#include "waypost/pac/pac_test_util.h"
#include "waypost/platform/environment.h"
#include "waypost/testing/fake_download.h"
#include "waypost/testing/temp_dir.h"

namespace waypost::pac {
namespace {

using testing::Diagnostic;
using testing::EnvVars;
using testing::FixturePath;

// A detector whose diagnostics are kept, with an environment of its own.
class RecordingDetector : public CWaypost {
 public:
  explicit RecordingDetector(EnvVars env = {})
      : CWaypost(nullptr, nullptr, nullptr, std::make_shared<MapEnvironment>(std::move(env))) {}

  void ProxyDebugMessage(const char* message, int level) override {
    diagnostics.push_back({message != nullptr ? message : "(null)", level});
  }

  std::string All() const { return testing::AllText(diagnostics); }

  std::vector<Diagnostic> diagnostics;
};

constexpr const char kTimeLimitMs[] = "300";
// For rows that must finish on their own: a loaded machine may take longer
// than the short limit for them, and a time-out would be the wrong failure.
constexpr const char kPatientLimitMs[] = "20000";

struct Case {
  const char* script;  // in testdata/hostile/
  const char* host;    // the destination's host name
  int answer;          // the answer form's result, with a 1024-byte buffer
  int host_port;       // the host-and-port form's result
  // Text the diagnostics hold (one of them, at `level`); "" when the row
  // gives none at level 1.
  const char* report;
  int level;
};

constexpr const char kTooLong[] = "it ran longer than the limit of 300 ms (WAYPOST_PAC_TIMEOUT_MS)";
constexpr const char kStopped[] = "'script stopped after ";
constexpr const char kTooLargeAtOnce[] = "bytes is larger than the limit of 64 MB";
constexpr const char kResultTooLong[] = "would be longer than the limit of 16777216 characters";

const Case kCases[] = {
    // Endless loops, at top level and in the call, also ones that catch.
    {"loop_top_level.js", "a.example.com", -99, -99, kTooLong, 1},
    {"loop_in_call.js", "a.example.com", -99, -99, kTooLong, 1},
    {"loop_catching.js", "a.example.com", -99, -99, kTooLong, 1},
    {"loop_in_getter.js", "a.example.com", -99, -99, kTooLong, 1},
    {"loop_in_regexp.js", "a.example.com", -99, -99, kTooLong, 1},
    // Endless recursion.
    {"recursion_top_level.js", "a.example.com", -99, -99, "InternalError: too much recursion", 1},
    {"recursion_in_call.js", "a.example.com", -99, -99, "InternalError: too much recursion", 1},
    {"recursion_retry.js", "a.example.com", -99, -99, kTooLong, 1},
    // Endless allocation.
    {"allocate_string.js", "a.example.com", -99, -99, "InternalError: allocation size overflow", 1},
    // Stopped by the time limit or the heap check, whichever comes first.
    {"allocate_strings_kept.js", "a.example.com", -99, -99, kStopped, 1},
    {"allocate_arrays.js", "a.example.com", -99, -99, kStopped, 1},
    {"allocate_at_once.js", "a.example.com", -99, -99, "RangeError", 1},
    // Memory outside the engine's heap: WebAssembly is not there, array
    // buffers have a size limit on every way to make one, and what a
    // context keeps is measured against its limit.
    {"wasm_memory.js", "a.example.com", -99, -99, "ReferenceError: WebAssembly is not defined", 1},
    {"huge_typed_array.js", "a.example.com", -99, -99,
     "RangeError: array buffer of 1073741824 bytes is larger than the limit of 16 MB", 1},
    {"buffers_kept.js", "a.example.com", -99, -99,
     "out of memory: the script context used more than its limit of 160 MB", 1},
    {"buffer_routes.js", "array-like", -99, -99, "RangeError: array buffer of 2147483648 bytes", 1},
    {"buffer_routes.js", "from", -99, -99, "RangeError: array buffer of 1073741824 bytes", 1},
    {"buffer_routes.js", "value-of", -99, -99, "RangeError: array buffer of 1073741824 bytes", 1},
    {"buffer_routes.js", "lying-length", 0, 0, "", 0},
    {"buffer_routes.js", "species", -99, -99, "RangeError: array buffer of 1073741824 bytes", 1},
    {"buffer_routes.js", "prototype", -99, -99, "RangeError: array buffer of 1073741824 bytes", 1},
    {"buffer_routes.js", "view-buffer", -99, -99, "RangeError: array buffer of 1073741824 bytes", 1},
    {"buffer_routes.js", "computed-name", -99, -99, "RangeError: array buffer of 2147483648 bytes", 1},
    {"buffer_routes.js", "descriptor", -99, -99, "RangeError: array buffer of 1073741824 bytes", 1},
    {"buffer_routes.js", "listed", -99, -99, "RangeError: array buffer of 1073741824 bytes", 1},
    // Time in native steps: each buffer method lets a stopped run end, and
    // a run asked to stop fails even when it answers before it noticed.
    {"copy_within_many.js", "a.example.com", -99, -99, kTooLong, 1},
    {"returns_after_stop.js", "a.example.com", -99, -99, kTooLong, 1},
    // The same for strings: each string native lets a stopped run end, and
    // none makes or reads a string beyond the string limit.
    {"many_searches.js", "a.example.com", -99, -99, kTooLong, 1},
    // RegExp's exec is the engine's own: script code, which ends a stopped run.
    {"regexp_searches.js", "a.example.com", -99, -99, kTooLong, 1},
    {"string_builders.js", "repeat", -99, -99, kResultTooLong, 1},
    {"string_builders.js", "pad-end", -99, -99, kResultTooLong, 1},
    {"string_builders.js", "join", -99, -99, kResultTooLong, 1},
    {"string_builders.js", "join-elements", -99, -99, kResultTooLong, 1},
    {"string_builders.js", "replace", -99, -99, kResultTooLong, 1},
    {"string_builders.js", "replace-all", -99, -99, kResultTooLong, 1},
    {"string_builders.js", "split", -99, -99, "RangeError: array of up to 16777216 elements", 1},
    {"string_builders.js", "json", -99, -99, kTooLargeAtOnce, 1},
    {"string_builders.js", "escape", -99, -99, kResultTooLong, 1},
    {"string_builders.js", "encode", -99, -99, kResultTooLong, 1},
    {"string_builders.js", "concat", -99, -99, kResultTooLong, 1},
    // A lazy join is copied whole when read: the copy is refused before it
    // starts, however the join was made.
    {"string_rope_flattened.js", "a.example.com", -99, -99, kTooLargeAtOnce, 1},
    {"rope_routes.js", "relational", -99, -99, kTooLargeAtOnce, 1},
    {"rope_routes.js", "property-key", -99, -99, kTooLargeAtOnce, 1},
    {"rope_routes.js", "parse-float", -99, -99, kTooLargeAtOnce, 1},
    {"rope_routes.js", "regexp-exec", -99, -99, kTooLargeAtOnce, 1},
    {"rope_routes.js", "two-byte", -99, -99, kTooLargeAtOnce, 1},
    {"rope_routes.js", "template", 0, 0, "", 0},
    {"rope_routes.js", "caught-in-loop", -99, -99, kTooLong, 1},
    // Code compiled from a long string at run time is refused before the
    // compile; short code still runs.
    {"runtime_code.js", "eval", -99, -99, "EvalError: call to eval() blocked by CSP", 1},
    {"runtime_code.js", "indirect-eval", -99, -99, "EvalError: call to eval() blocked by CSP", 1},
    {"runtime_code.js", "function", -99, -99, "EvalError: call to Function() blocked by CSP", 1},
    {"runtime_code.js", "generator", -99, -99, "EvalError: call to Function() blocked by CSP", 1},
    {"runtime_code.js", "short", 0, 0, "", 0},
    // A resolver that never answers holds a call no longer than its limit.
    {"dns_never_answers.js", "a.example.com", -99, -99, kTooLong, 1},
    // Alerts in a loop: the first hundred of the run, each cut.
    {"alerts_in_loop.js", "a.example.com", 0, 0, "javascript-alert: (more alerts in this run are not shown", 0},
    // Answers that are huge or not text. A 10 MB answer does not fit the
    // list form's buffer: 1 from the form, nothing written.
    {"returns_huge_string.js", "a.example.com", 1, 1, "", 0},
    {"returns_object.js", "a.example.com", -99, -99, "", 0},
    {"returns_array.js", "a.example.com", -99, -99, "", 0},
    {"returns_undefined.js", "a.example.com", -99, -99, "", 0},
    {"returns_number.js", "a.example.com", -99, -99, "", 0},
    {"returns_empty.js", "a.example.com", -99, -99, "", 0},
    {"not_a_function.js", "a.example.com", -99, -99, "FindProxyForURL is not a function", 1},
    // The natives with odd arguments: Waypost_Alert and Waypost_isInNet
    // take anything; Waypost_ResolveIP without a text argument ends the run.
    {"natives_odd_arguments.js", "none", -99, -99, "", 0},
    {"natives_odd_arguments.js", "fifty", 0, 0, "javascript-alert: isInNet=false\r\n", 0},
    {"natives_odd_arguments.js", "objects", -99, -99, "javascript-alert: isInNet=false\r\n", 0},
    {"natives_odd_arguments.js", "huge", 0, 0, "javascript-alert: resolve=\r\n", 0},
    {"natives_odd_arguments.js", "numbers", -99, -99, "javascript-alert: isInNet=false\r\n", 0},
    // Exceptions, also ones whose text would run script code.
    {"throws_in_call.js", "a.example.com", -99, -99, "Error: no proxy for a.example.com", 1},
    {"throws_top_level.js", "a.example.com", -99, -99, "TypeError: broken configuration", 1},
    {"throws_looping_value.js", "a.example.com", -99, -99, "uncaught exception: Object", 1},
    {"throws_huge_value.js", "a.example.com", -99, -99, "uncaught exception: eeeeeeee", 1},
    // A shExpMatch pattern that is no regular expression throws, as in the
    // browsers.
    {"shexp_bad_pattern.js", "a.example.com", -99, -99, "SyntaxError: unterminated parenthetical", 1},
    // Not JavaScript at all.
    {"binary.pac", "a.example.com", -99, -99, "SyntaxError", 1},
    {"html_error_page.pac", "a.example.com", -99, -99, "SyntaxError", 1},
    {"utf16_with_bom.pac", "a.example.com", -99, -99, "SyntaxError", 1},
    {"empty.pac", "a.example.com", -99, -99, "FindProxyForURL is not defined", 1},
};

// The first line of the first diagnostic at `level`, cut for the table.
std::string FirstLine(const RecordingDetector& detector, int level) {
  for (const auto& d : detector.diagnostics) {
    if (d.level != level) continue;
    std::string line = d.text.substr(0, d.text.find_first_of("\r\n"));
    if (line.size() > 110) line = line.substr(0, 110) + "...";
    return line;
  }
  return "";
}

bool Holds(const RecordingDetector& detector, const std::string& text, int level) {
  for (const auto& d : detector.diagnostics) {
    if (d.level == level && d.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// Both forms for `host` against the script at `pacUrl`. Returns the
// host-and-port form's host and port as "host:port".
std::string RunBothForms(RecordingDetector& detector, const std::string& pacUrl, const std::string& host, int* answer,
                         int* host_port) {
  const std::string url = "http://" + host + "/index.html";
  char buffer[1024] = "";
  int size = sizeof buffer;
  *answer = detector.GetProxyFromPAC(url.c_str(), pacUrl.c_str(), buffer, &size);
  EXPECT_EQ(detector.pac_busy, 0);
  char proxy[256] = "";
  int port = -1;
  *host_port = detector.GetProxyFromPAC(url.c_str(), proxy, 255, &port, pacUrl.c_str());
  EXPECT_EQ(detector.pac_busy, 0);
  return std::string(proxy) + ":" + std::to_string(port);
}

TEST(HostileScriptTest, EachFailsWithItsCodeAndTheDetectorAnswersAfterwards) {
  // Name lookups stay inside the test.
  auto resolver = std::make_shared<FakeHostResolver>();
  resolver->Add("10.0.0.0", "10.0.0.0");
  resolver->SetDelay("never.example", 10000);
  const bool print = std::getenv("WAYPOST_HOSTILE_TABLE") != nullptr;
  if (print) std::cout << "| script | host | answer form | host-and-port form | diagnostic |\n|---|---|---|---|---|\n";
  const std::string good = "file://" + FixturePath("direct.js");
  // Rows stopped by the time limit run with the short one; the others with a
  // limit they never come near.
  RecordingDetector quick(EnvVars{{"QUORIN_INSTALL", WAYPOST_SOURCE_DIR}, {"WAYPOST_PAC_TIMEOUT_MS", kTimeLimitMs}});
  RecordingDetector patient(
      EnvVars{{"QUORIN_INSTALL", WAYPOST_SOURCE_DIR}, {"WAYPOST_PAC_TIMEOUT_MS", kPatientLimitMs}});
  quick.AttachDebugDialog(nullptr);
  patient.AttachDebugDialog(nullptr);
  quick.SetHostResolver(resolver);
  patient.SetHostResolver(resolver);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.script) + " for " + c.host);
    const bool timed = std::string(c.report) == kTooLong || std::string(c.report) == kStopped;
    RecordingDetector& detector = timed ? quick : patient;
    detector.diagnostics.clear();
    int answer = 0;
    int host_port = 0;
    RunBothForms(detector, "file://" + FixturePath(std::string("hostile/") + c.script), c.host, &answer, &host_port);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(host_port, c.host_port);
    if (c.report[0] != '\0') {
      EXPECT_TRUE(Holds(detector, c.report, c.level)) << detector.All().substr(0, 2000);
    }
    if (c.level == 0) {
      // A failure the engine has nothing to say about is not dressed up as
      // a script error.
      EXPECT_EQ(FirstLine(detector, 1), "") << detector.All().substr(0, 2000);
    }
    if (print) {
      std::string shown = FirstLine(detector, 1);
      if (shown.empty()) shown = FirstLine(detector, 0);
      std::cout << "| " << c.script << " | " << c.host << " | " << answer << " | " << host_port << " | "
                << (shown.empty() ? "(none)" : shown) << " |\n";
    }

    detector.diagnostics.clear();
    EXPECT_EQ(RunBothForms(detector, good, "after.example.com", &answer, &host_port), ":0");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(host_port, 0);
    EXPECT_EQ(FirstLine(detector, 1), "");
  }
}

// A downloaded .ins file may not name a local path as the script at all;
// named directly, paths that are not script files fail the call at once,
// with the reason, and the detector goes on answering.
TEST(HostileScriptTest, InsFileNamingAPathThatIsNoScript) {
  waypost::testing::TempDir served;
  const std::string pipe = served.path() + "/pipe.pac";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto env =
      std::make_shared<MapEnvironment>(EnvVars{{"QUORIN_INSTALL", WAYPOST_SOURCE_DIR}, {"TMPDIR", served.path()}});
  ProxyDebugModel dialog;
  CWaypost detector(waypost::testing::FakeDownload, nullptr, nullptr, env);
  detector.AttachDebugDialog(&dialog);
  waypost::testing::Downloads() = {};
  for (const std::string& path : {std::string("/dev/zero"), pipe}) {
    SCOPED_TRACE(path);
    waypost::testing::Downloads().files["http://intranet/proxy.ins"] =
        served.Write("proxy.ins", "[URL]\r\nAutoConfigJSURL=file://" + path + "\r\n");
    char ins[] = "http://intranet/proxy.ins";
    EXPECT_EQ(detector.GetProxyPACURL(ins), nullptr);
    EXPECT_THAT(dialog.m_output,
                ::testing::HasSubstr("a remote .ins file may only name a remote script, not file://" + path));

    const std::string script = "file://" + path;
    dialog.m_output.clear();
    char host[256] = "";
    int port = -1;
    EXPECT_EQ(detector.GetProxyFromPAC("http://www.example.com/", host, 255, &port, script.c_str()), -99);
    EXPECT_THAT(dialog.m_output, ::testing::HasSubstr("can't open " + path + ": Operation not supported"));

    const std::string good = "file://" + FixturePath("direct.js");
    EXPECT_EQ(detector.GetProxyFromPAC("http://www.example.com/", host, 255, &port, good.c_str()), 0);
    EXPECT_EQ(port, 0);
  }
}

}  // namespace
}  // namespace waypost::pac
