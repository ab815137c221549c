#include "waypost/pac/java_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "waypost/pac/fake_host_resolver.h"
#include "waypost/pac/pac_test_util.h"
#include "waypost/testing/temp_dir.h"

namespace waypost::pac {
namespace {

using testing::Diagnostic;
using testing::EnvVars;
using testing::FixturePath;
using ::testing::HasSubstr;
using testing::PreludePath;
using testing::RecordingHost;

constexpr unsigned kBudget = 655360;
constexpr unsigned kChunk = 16384;

std::unique_ptr<WaypostJavaContext> StartScript(const std::shared_ptr<RecordingHost>& host, const std::string& pac,
                                                const std::string& prelude = PreludePath()) {
  return std::make_unique<WaypostJavaContext>(prelude.c_str(), pac.c_str(), host, kBudget, kChunk);
}

// Evaluates `expression` in expression.js's FindProxyForURL; "<failed>" when
// the call fails.
std::string Eval(WaypostJavaContext& js, const std::string& expression) {
  std::string answer = "<failed>";
  js.CallFindProxyForURL(expression, "example.com", answer);
  return answer;
}

TEST(JavaContextErrorMessageTest, OneLinePerStatus) {
  const char* const expected[] = {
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
  for (int status = 0; status <= 10; ++status) {
    ASSERT_NE(JavaContextErrorMessage(status), nullptr) << status;
    EXPECT_STREQ(JavaContextErrorMessage(status), expected[status]) << status;
  }
  EXPECT_EQ(JavaContextErrorMessage(11), nullptr);
  EXPECT_EQ(JavaContextErrorMessage(-1), nullptr);
}

TEST(WaypostJavaContextTest, ConstructorKeepsItsArguments) {
  auto host = std::make_shared<RecordingHost>();
  WaypostJavaContext js(PreludePath().c_str(), FixturePath("direct.js").c_str(), host, kBudget, kChunk);
  EXPECT_EQ(js.prelude_path, PreludePath());
  EXPECT_EQ(js.pac_path, FixturePath("direct.js"));
  EXPECT_EQ(js.runtime_bytes, kBudget);
  EXPECT_EQ(js.stack_chunk, kChunk);
  EXPECT_EQ(js.script_host, host);
  EXPECT_EQ(js.status, WPJC_NoError);
  EXPECT_EQ(js.chars_used, 0u);
  // The budget is never less than twice the chunk.
  WaypostJavaContext small(PreludePath().c_str(), FixturePath("direct.js").c_str(), host, 100, 4096);
  EXPECT_EQ(small.runtime_bytes, 8192u);
}

struct StartCase {
  const char* name;
  std::string prelude;
  std::string pac;
  JavaContextError status;
  std::vector<Diagnostic> diagnostics;
};

// The report of a script file that is not read at all.
std::vector<Diagnostic> CannotOpen(const std::string& path, const std::string& why) {
  return {{"Javascript error (flags=0x0): 'can't open " + path + ": " + why + "'\r\nOn line 0 of '" + path +
               "'\r\nLine contains: '(null)'\r\n",
           1}};
}

TEST(WaypostJavaContextTest, StartStatuses) {
  const std::string missing = FixturePath("no-such-file.js");
  const std::string dir = FixturePath("");
  // Files that are not scripts: reading them would block or never end.
  waypost::testing::TempDir scratch;
  const std::string pipe = scratch.path() + "/pipe.pac";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string huge = scratch.path() + "/huge.pac";
  ASSERT_EQ(truncate(scratch.Write("huge.pac", "").c_str(), (off_t{16} << 20) + 1), 0);
  const StartCase cases[] = {
      {"empty prelude path", "", FixturePath("direct.js"), WPJC_BadArgument, {}},
      {"empty script path", PreludePath(), "", WPJC_BadArgument, {}},
      {"missing script", PreludePath(), missing, WPJC_FileMissing, {}},
      {"missing prelude", missing, FixturePath("direct.js"), WPJC_FileMissing, {}},
      {"syntax error in prelude",
       FixturePath("prelude_syntax_error.js"),
       FixturePath("direct.js"),
       WPJC_JS_CompilePreludeError,
       {{"Javascript error (flags=0x0): 'SyntaxError: expected expression, got ';''\r\nOn line 3 of '" +
             FixturePath("prelude_syntax_error.js") + "'\r\nLine contains: 'var broken = ;'\r\n",
         1}}},
      {"prelude throws",
       FixturePath("prelude_throws.js"),
       FixturePath("direct.js"),
       WPJC_JS_ExecutePreludeError,
       {{"Javascript error (flags=0x0): 'Error: prelude gave up'\r\nOn line 2 of '" + FixturePath("prelude_throws.js") +
             "'\r\nLine contains: '(null)'\r\n",
         1}}},
      {"syntax error in script",
       PreludePath(),
       FixturePath("syntax_error.js"),
       WPJC_JS_CompilePacFileError,
       {{"Javascript error (flags=0x0): 'SyntaxError: missing ) after condition'\r\nOn line 4 of '" +
             FixturePath("syntax_error.js") +
             "'\r\nLine contains: '    if (dnsDomainIs(host, \".example.com\") return \"DIRECT\";'\r\n",
         1}}},
      {"script throws at top level",
       PreludePath(),
       FixturePath("throws_top_level.js"),
       WPJC_JS_ExecutePacFileError,
       {{"Javascript error (flags=0x0): 'Error: no proxy for you'\r\nOn line 4 of '" +
             FixturePath("throws_top_level.js") + "'\r\nLine contains: '(null)'\r\n",
         1}}},
      {"script is a folder",
       PreludePath(),
       dir,
       WPJC_JS_CompilePacFileError,
       {{"Javascript error (flags=0x0): 'can't open " + dir + ": Is a directory'\r\nOn line 0 of '" + dir +
             "'\r\nLine contains: '(null)'\r\n",
         1}}},
      {"script is a device", PreludePath(), "/dev/zero", WPJC_JS_CompilePacFileError,
       CannotOpen("/dev/zero", "Operation not supported")},
      {"script is a pipe", PreludePath(), pipe, WPJC_JS_CompilePacFileError,
       CannotOpen(pipe, "Operation not supported")},
      {"script over 16 MB", PreludePath(), huge, WPJC_JS_CompilePacFileError, CannotOpen(huge, "File too large")},
      {"started", PreludePath(), FixturePath("direct.js"), WPJC_NoError, {}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<RecordingHost>();
    WaypostJavaContext js(c.prelude.c_str(), c.pac.c_str(), host, kBudget, kChunk);
    EXPECT_EQ(js.status, c.status);
    EXPECT_EQ(host->diagnostics, c.diagnostics);
    std::string answer = "untouched";
    EXPECT_EQ(js.CallFindProxyForURL("http://www.example.com/", "www.example.com", answer), c.status == WPJC_NoError);
    EXPECT_EQ(answer, c.status == WPJC_NoError ? "DIRECT" : "untouched");
  }
}

TEST(WaypostJavaContextTest, AnswersThatAreNotTextFail) {
  struct Case {
    const char* script;
    std::string diagnostic;  // "" for none
  };
  const Case cases[] = {
      {"no_find_proxy.js", "Javascript error (flags=0x0): 'FindProxyForURL is not defined'\r\nOn line 0 of '" +
                               FixturePath("no_find_proxy.js") + "'\r\nLine contains: '(null)'\r\n"},
      {"returns_empty.js", ""},
      {"returns_number.js", ""},
      {"returns_null.js", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto host = std::make_shared<RecordingHost>();
    auto js = StartScript(host, FixturePath(c.script));
    ASSERT_EQ(js->status, WPJC_NoError);
    std::string answer = "untouched";
    EXPECT_FALSE(js->CallFindProxyForURL("http://www.example.com/", "www.example.com", answer));
    EXPECT_EQ(answer, "untouched");
    EXPECT_EQ(host->All(), c.diagnostic);
  }
}

TEST(WaypostJavaContextTest, ScriptErrorInCallIsReportedAndTheNextCallWorks) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("throws_in_call.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  std::string answer;
  EXPECT_FALSE(js->CallFindProxyForURL("http://bad.example.com/", "bad.example.com", answer));
  EXPECT_EQ(host->diagnostics,
            (std::vector<Diagnostic>{{"Javascript error (flags=0x0): 'Error: cannot decide for bad.example.com'\r\n"
                                      "On line 4 of '" +
                                          FixturePath("throws_in_call.js") + "'\r\nLine contains: '(null)'\r\n",
                                      1}}));
  EXPECT_TRUE(js->CallFindProxyForURL("http://good.example.com/", "good.example.com", answer));
  EXPECT_EQ(answer, "DIRECT");
}

TEST(WaypostJavaContextTest, FindProxyForURLExIsCalledWhenDefined) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("find_proxy_ex.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  std::string answer;
  ASSERT_TRUE(js->CallFindProxyForURL("http://www.example.com/", "www.example.com", answer));
  EXPECT_EQ(answer, "PROXY [2001:db8::1]:3128; DIRECT");
}

TEST(WaypostJavaContextTest, WarningsCarryTheWarningFlag) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("asm_warning.js"));
  EXPECT_EQ(js->status, WPJC_NoError);
  ASSERT_EQ(host->diagnostics.size(), 1u);
  EXPECT_EQ(host->diagnostics[0].level, 1);
  EXPECT_THAT(host->diagnostics[0].text, ::testing::StartsWith("Javascript error (flags=0x1): 'asm.js"));
  EXPECT_THAT(host->diagnostics[0].text, HasSubstr("'\r\nOn line 3 of '" + FixturePath("asm_warning.js") + "'"));
}

TEST(WaypostJavaContextTest, TextThatIsNotUtf8IsReadAsLatin1) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("latin1.js"));
  ASSERT_EQ(js->status, WPJC_NoError) << host->All();
  std::string answer;
  ASSERT_TRUE(js->CallFindProxyForURL("http://x/", "x", answer));
  EXPECT_EQ(answer, "PROXY caf\xc3\xa9.example.com:80");
  // Arguments: UTF-8 arrives as itself, other bytes as Latin-1.
  auto eval = StartScript(host, FixturePath("expression.js"));
  EXPECT_EQ(Eval(*eval, "'caf\xc3\xa9'.length"), "4");
  EXPECT_EQ(Eval(*eval, "'caf\xe9'.length + ':' + 'caf\xe9'.charCodeAt(3)"), "4:233");
}

// --- The natives -------------------------------------------------------------

TEST(NativesTest, IsInNet) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("expression.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  const struct {
    const char* call;
    const char* expected;
  } cases[] = {
      {"Waypost_isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", "true"},
      {"Waypost_isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')", "false"},
      {"Waypost_isInNet('10.1.2.3', '10.1.0.0')", "false"},                                 // two arguments
      {"Waypost_isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0', 'x')", "false"},             // four
      {"Waypost_isInNet('10.1.2.3', null, '255.255.0.0')", "false"},                        // not a string
      {"Waypost_isInNet('not an address', '255.255.255.255', '255.255.255.255')", "true"},  // all ones
      {"Waypost_isInNet('not an address', '10.0.0.0', '255.0.0.0')", "false"},
      {"Waypost_isInNet('10.1.2.3', '99.99.99.99', '0.0.0.0')", "true"},  // empty mask
      {"Waypost_isInNet('10.1.2.3', '10.1.2.3', '255.255.255.255')", "true"},
      {"Waypost_isInNet('10.258', '10.0.1.2', '255.255.255.255')", "true"},  // inet_addr's short forms
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(*js, c.call), c.expected) << c.call;
}

TEST(NativesTest, ResolveIP) {
  auto host = std::make_shared<RecordingHost>();
  auto resolver = host->resolver;
  resolver->Add("testhost", "192.0.2.10");
  resolver->Add("www.example.com", "198.51.100.7");
  auto js = StartScript(host, FixturePath("expression.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  EXPECT_EQ(Eval(*js, "Waypost_ResolveIP('www.example.com')"), "198.51.100.7");
  EXPECT_EQ(Eval(*js, "Waypost_ResolveIP('')"), "192.0.2.10");  // this machine
  EXPECT_EQ(Eval(*js, "JSON.stringify(Waypost_ResolveIP('nowhere.invalid'))"), "\"\"");
  // Names are cut to 255 bytes before the lookup.
  EXPECT_EQ(Eval(*js, "JSON.stringify(Waypost_ResolveIP('a'.repeat(300)))"), "\"\"");
  EXPECT_EQ(resolver->Lookups().back(), std::string(255, 'a'));
  // A missing argument, or no local host name, ends the run without an
  // exception that the script could catch.
  EXPECT_EQ(Eval(*js, "Waypost_ResolveIP()"), "<failed>");
  EXPECT_EQ(Eval(*js, "Waypost_ResolveIP(42)"), "<failed>");
  resolver->SetLocalName(std::nullopt);
  EXPECT_EQ(Eval(*js, "Waypost_ResolveIP('')"), "<failed>");
  EXPECT_EQ(host->All(), "");
  EXPECT_EQ(Eval(*js, "1 + 1"), "2");
}

TEST(NativesTest, ResolveIPEx) {
  auto host = std::make_shared<RecordingHost>();
  auto resolver = host->resolver;
  resolver->AddAll("testhost", {"2001:db8::10", "192.0.2.10"});
  resolver->AddAll("www.example.com", {"2001:db8::7", "198.51.100.7"});
  auto js = StartScript(host, FixturePath("expression.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  EXPECT_EQ(Eval(*js, "Waypost_ResolveIPEx('www.example.com')"), "2001:db8::7;198.51.100.7");
  EXPECT_EQ(Eval(*js, "Waypost_ResolveIPEx('')"), "2001:db8::10;192.0.2.10");  // this machine
  // Nothing to resolve is "", never a failed run.
  EXPECT_EQ(Eval(*js, "JSON.stringify(Waypost_ResolveIPEx('nowhere.invalid'))"), "\"\"");
  EXPECT_EQ(Eval(*js, "JSON.stringify(Waypost_ResolveIPEx())"), "\"\"");
  EXPECT_EQ(Eval(*js, "JSON.stringify(Waypost_ResolveIPEx(42))"), "\"\"");
  EXPECT_EQ(Eval(*js, "JSON.stringify(Waypost_ResolveIPEx('a'.repeat(300)))"), "\"\"");
  EXPECT_EQ(resolver->Lookups().back(), std::string(255, 'a'));
  resolver->SetLocalName(std::nullopt);
  EXPECT_EQ(Eval(*js, "JSON.stringify(Waypost_ResolveIPEx(''))"), "\"\"");
  EXPECT_EQ(host->All(), "");
}

// Each context remembers what its lookups found, and for a while what they
// did not; a new context asks again.
TEST(NativesTest, LookupsAreRememberedPerContext) {
  auto host = std::make_shared<RecordingHost>();
  auto resolver = host->resolver;
  resolver->Add("www.example.com", "198.51.100.7");
  resolver->AddAll("www.example.com", {"2001:db8::7", "198.51.100.7"});
  auto js = StartScript(host, FixturePath("expression.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Eval(*js, "Waypost_ResolveIP('www.example.com')"), "198.51.100.7");
    EXPECT_EQ(Eval(*js, "JSON.stringify(Waypost_ResolveIP('nowhere.invalid'))"), "\"\"");
    EXPECT_EQ(Eval(*js, "Waypost_ResolveIPEx('www.example.com')"), "2001:db8::7;198.51.100.7");
  }
  EXPECT_EQ(resolver->Lookups(), (std::vector<std::string>{"www.example.com", "nowhere.invalid", "www.example.com"}));
  auto other = StartScript(host, FixturePath("expression.js"));
  EXPECT_EQ(Eval(*other, "Waypost_ResolveIP('www.example.com')"), "198.51.100.7");
  EXPECT_EQ(resolver->Lookups().size(), 4u);
}

// A resolver that does not answer holds a call no longer than its time limit;
// the call fails as any run past its limit, and the context goes on.
TEST(NativesTest, LookupWaitsNoLongerThanTheRun) {
  auto host = std::make_shared<RecordingHost>(EnvVars{{"WAYPOST_PAC_TIMEOUT_MS", "300"}});
  auto resolver = host->resolver;
  // A resolver far slower than any load could make the run: the call must
  // come back with the run's limit, long before the lookup would.
  resolver->SetDelay("slow.example", 60000);
  auto js = StartScript(host, FixturePath("expression.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  for (const char* call : {"Waypost_ResolveIP('slow.example')", "Waypost_ResolveIPEx('slow.example')"}) {
    SCOPED_TRACE(call);
    host->diagnostics.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Eval(*js, call), "<failed>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_EQ(host->diagnostics.size(), 1u) << host->All();
    EXPECT_THAT(host->diagnostics[0].text, HasSubstr("it ran longer than the limit of 300 ms"));
    EXPECT_EQ(Eval(*js, "1 + 1"), "2");
  }
}

TEST(NativesTest, Alert) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("expression.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  Eval(*js, "Waypost_Alert('')");
  Eval(*js, "Waypost_Alert()");
  Eval(*js, "Waypost_Alert(42)");
  EXPECT_EQ(host->diagnostics.size(), 0u);
  EXPECT_EQ(Eval(*js, "Waypost_Alert('100% %s %n done')"), "undefined");
  EXPECT_EQ(host->diagnostics, (std::vector<Diagnostic>{{"javascript-alert: 100% %s %n done\r\n", 0}}));
}

// --- Rebuild after stack_chunk characters -------------------------------------

TEST(WaypostJavaContextTest, RebuildsAfterTheCharacterBudget) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("alert_counter.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  const std::string loaded = "javascript-alert: script loaded\r\n";
  EXPECT_EQ(host->Count(loaded), 1);

  // Each call counts the host, the URL and the answer.
  const std::string name = "h.example.com";                                // 13
  const std::string url = "http://h.example.com/" + std::string(79, 'p');  // 100
  std::string answer;
  ASSERT_TRUE(js->CallFindProxyForURL(url, name, answer));
  ASSERT_EQ(answer, "PROXY counter.example.com:1");  // 27
  EXPECT_EQ(js->chars_used, 140u);
  // 116 calls make 16263 characters (answers grow to 28 and 29 digits' worth).
  int calls = 1;
  while (js->chars_used < kChunk) {
    ASSERT_TRUE(js->CallFindProxyForURL(url, name, answer));
    ++calls;
    EXPECT_EQ(answer, "PROXY counter.example.com:" + std::to_string(calls));
  }
  EXPECT_EQ(host->Count(loaded), 1);  // not rebuilt while under the budget
  // The call that finds the budget used rebuilds first: the script runs again.
  ASSERT_TRUE(js->CallFindProxyForURL(url, name, answer));
  EXPECT_EQ(answer, "PROXY counter.example.com:1");
  EXPECT_EQ(host->Count(loaded), 2);
  EXPECT_EQ(js->chars_used, 140u);
}

TEST(WaypostJavaContextTest, FailedRebuildStaysFailed) {
  const waypost::testing::TempDir dir;
  const std::string pac = dir.Path("proxy.pac");
  std::ofstream(pac) << "function FindProxyForURL(u, h) { return 'DIRECT'; }\n";
  auto host = std::make_shared<RecordingHost>();
  WaypostJavaContext js(PreludePath().c_str(), pac.c_str(), host, kBudget, 16);
  ASSERT_EQ(js.status, WPJC_NoError);
  std::string answer;
  ASSERT_TRUE(js.CallFindProxyForURL("http://a.example.com/", "a.example.com", answer));
  std::remove(pac.c_str());
  EXPECT_FALSE(js.CallFindProxyForURL("http://a.example.com/", "a.example.com", answer));
  EXPECT_EQ(js.status, WPJC_FileMissing);
  EXPECT_EQ(js.chars_used, 0u);
  std::ofstream(pac) << "function FindProxyForURL(u, h) { return 'DIRECT'; }\n";
  EXPECT_FALSE(js.CallFindProxyForURL("http://a.example.com/", "a.example.com", answer));
}

TEST(WaypostJavaContextTest, RestartsOfALargeScriptDoNotExhaustTheHeap) {
  // Each start leaves megabytes of dead tables behind; they must be collected
  // before they fill the thread's heap (this failed at the 15th restart).
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("large_top_level.js"));
  for (int i = 0; i < 60; ++i) {
    js->Stop();
    js->Start();
    ASSERT_EQ(js->status, WPJC_NoError) << "restart " << i << ": " << host->All();
  }
  std::string answer;
  EXPECT_TRUE(js->CallFindProxyForURL("http://a.example.com/", "a.example.com", answer));
}

// Each start makes a new global; the dropped ones must be collected before
// the thread's heap is full, or a start fails after some hundred.
TEST(WaypostJavaContextTest, ManyStartsInARowAllSucceed) {
  auto host = std::make_shared<RecordingHost>();
  int failed = 0;
  for (int i = 0; i < 1500; ++i) {
    auto js = StartScript(host, FixturePath("direct.js"));
    if (js->status != WPJC_NoError && ++failed == 1) ADD_FAILURE() << "start " << i << ": status " << js->status;
  }
  EXPECT_EQ(failed, 0) << host->All().substr(0, 2000);
}

TEST(WaypostJavaContextTest, ChangedScriptFileIsCompiledAgain) {
  const waypost::testing::TempDir dir;
  const std::string pac = dir.Path("proxy.pac");
  auto host = std::make_shared<RecordingHost>();
  std::string answer;
  std::ofstream(pac) << "function FindProxyForURL(u, h) { return 'PROXY one:1'; }\n";
  {
    auto js = StartScript(host, pac);
    ASSERT_TRUE(js->CallFindProxyForURL("http://a/", "a", answer));
    EXPECT_EQ(answer, "PROXY one:1");
  }
  // Same size, new content.
  std::ofstream(pac) << "function FindProxyForURL(u, h) { return 'PROXY two:2'; }\n";
  {
    auto js = StartScript(host, pac);
    ASSERT_TRUE(js->CallFindProxyForURL("http://a/", "a", answer));
    EXPECT_EQ(answer, "PROXY two:2");
  }
}

// A script compiled on one thread is decoded, not compiled, by the next: it
// must behave as compiled there, and a file changed in between must be read
// again.
TEST(WaypostJavaContextTest, ScriptCompiledOnAnotherThreadBehavesTheSame) {
  const waypost::testing::TempDir dir;
  const std::string pac = dir.Path("proxy.pac");
  const auto write = [&](const char* proxy) {
    std::ofstream(pac) << "alert('loaded');\n"
                          "function FindProxyForURL(u, h) {\n"
                          "  if (h == 'bad') throw new Error('no proxy for ' + h);\n"
                          "  return '"
                       << proxy << "';\n}\n";
  };
  struct Step {
    const char* written;  // what the file is rewritten to first; null: left as it is
    const char* answer;
  };
  const Step steps[] = {{"PROXY one:1", "PROXY one:1"}, {nullptr, "PROXY one:1"}, {"PROXY two:2", "PROXY two:2"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.answer);
    if (step.written != nullptr) write(step.written);  // the same size each time
    auto host = std::make_shared<RecordingHost>();
    std::thread([&] {
      auto js = StartScript(host, pac);
      ASSERT_EQ(js->status, WPJC_NoError);
      std::string answer;
      ASSERT_TRUE(js->CallFindProxyForURL("http://a/", "a", answer));
      EXPECT_EQ(answer, step.answer);
      EXPECT_FALSE(js->CallFindProxyForURL("http://bad/", "bad", answer));
    }).join();
    EXPECT_EQ(host->Count("javascript-alert: loaded\r\n"), 1) << host->All();
    EXPECT_THAT(host->All(), HasSubstr("Error: no proxy for bad'\r\nOn line 3 of '" + pac + "'")) << host->All();
  }
}

// --- Several contexts --------------------------------------------------------

TEST(WaypostJavaContextTest, OnlyTheLastStartedContextForwards) {
  auto first_host = std::make_shared<RecordingHost>();
  auto second_host = std::make_shared<RecordingHost>();
  auto first = StartScript(first_host, FixturePath("alert_counter.js"));
  auto second = StartScript(second_host, FixturePath("alert_counter.js"));
  const std::string called = "javascript-alert: called for alert.example.com\r\n";
  std::string answer;
  ASSERT_TRUE(first->CallFindProxyForURL("http://alert.example.com/", "alert.example.com", answer));
  ASSERT_TRUE(second->CallFindProxyForURL("http://alert.example.com/", "alert.example.com", answer));
  EXPECT_EQ(first_host->Count(called), 0);
  EXPECT_EQ(second_host->Count(called), 1);

  // Stopping any context ends forwarding until a context starts again.
  first->Stop();
  ASSERT_TRUE(second->CallFindProxyForURL("http://alert.example.com/", "alert.example.com", answer));
  EXPECT_EQ(second_host->Count(called), 1);
  first->Start();
  ASSERT_TRUE(first->CallFindProxyForURL("http://alert.example.com/", "alert.example.com", answer));
  EXPECT_EQ(first_host->Count(called), 1);
}

// Two contexts on one thread, each with its own host: a script's alerts and
// errors reach only its own host (and only while its context is the one that
// reports), and its lookups only its own host's resolver, whichever context
// reports.
TEST(WaypostJavaContextTest, EachContextReachesOnlyItsOwnHost) {
  auto first_host = std::make_shared<RecordingHost>();
  auto second_host = std::make_shared<RecordingHost>();
  first_host->resolver->Add("shared.example", "192.0.2.1");
  second_host->resolver->Add("shared.example", "198.51.100.2");
  auto first = StartScript(first_host, FixturePath("host_services.js"));
  auto second = StartScript(second_host, FixturePath("host_services.js"));
  ASSERT_EQ(first->status, WPJC_NoError);
  ASSERT_EQ(second->status, WPJC_NoError);
  const std::string alert = "javascript-alert: call for shared.example\r\n";
  std::string answer;

  // The second started last: it reports.
  ASSERT_TRUE(second->CallFindProxyForURL("http://shared.example/", "shared.example", answer));
  EXPECT_EQ(answer, "PROXY 198.51.100.2:8080");
  EXPECT_FALSE(second->CallFindProxyForURL("http://shared.example/fail", "shared.example", answer));
  // The first still resolves through its own host; its messages are dropped,
  // never handed to the host that reports.
  ASSERT_TRUE(first->CallFindProxyForURL("http://shared.example/", "shared.example", answer));
  EXPECT_EQ(answer, "PROXY 192.0.2.1:8080");
  EXPECT_FALSE(first->CallFindProxyForURL("http://shared.example/fail", "shared.example", answer));
  EXPECT_THAT(first_host->diagnostics, ::testing::IsEmpty());
  ASSERT_EQ(second_host->diagnostics.size(), 3u) << second_host->All();
  EXPECT_EQ(second_host->diagnostics[0], (Diagnostic{alert, 0}));
  EXPECT_EQ(second_host->diagnostics[1], (Diagnostic{alert, 0}));
  EXPECT_EQ(second_host->diagnostics[2].level, 1);
  EXPECT_THAT(second_host->diagnostics[2].text,
              ::testing::StartsWith("Javascript error (flags=0x0): 'Error: failed for shared.example'"));
  EXPECT_EQ(second_host->alerts, 2);
  EXPECT_EQ(second_host->errors, 1);

  // Started again, the first reports, to its own host only.
  first->Stop();
  first->Start();
  ASSERT_EQ(first->status, WPJC_NoError);
  EXPECT_FALSE(first->CallFindProxyForURL("http://shared.example/fail", "shared.example", answer));
  EXPECT_EQ(first_host->alerts, 1);
  EXPECT_EQ(first_host->errors, 1);
  EXPECT_THAT(first_host->All(), HasSubstr("'Error: failed for shared.example'"));
  EXPECT_EQ(second_host->diagnostics.size(), 3u) << second_host->All();

  // Each context remembers its own answers: one lookup per started context.
  EXPECT_EQ(first_host->resolver->Lookups(), (std::vector<std::string>{"shared.example", "shared.example"}));
  EXPECT_EQ(second_host->resolver->Lookups(), (std::vector<std::string>{"shared.example"}));
}

TEST(WaypostJavaContextTest, ContextsOnOneThreadKeepTheirOwnGlobals) {
  auto host = std::make_shared<RecordingHost>();
  std::vector<std::unique_ptr<WaypostJavaContext>> contexts;
  for (int i = 0; i < 8; ++i) {
    contexts.push_back(StartScript(host, FixturePath(i % 2 == 0 ? "answer_with_host.js" : "other_global.js")));
    ASSERT_EQ(contexts.back()->status, WPJC_NoError);
  }
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < contexts.size(); ++i) {
      std::string answer;
      ASSERT_TRUE(
          contexts[i]->CallFindProxyForURL("http://h" + std::to_string(i) + "/", "h" + std::to_string(i), answer));
      EXPECT_EQ(answer, i % 2 == 0 ? "PROXY h" + std::to_string(i) + ":8080" : "PROXY other_global:3128");
    }
  }
}

TEST(WaypostJavaContextTest, ContextsOnTwoThreadsRunAtTheSameTime) {
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  auto work = [&](const std::string& tag) {
    auto host = std::make_shared<RecordingHost>();
    auto js = StartScript(host, FixturePath("alert_counter.js"));
    if (js->status != WPJC_NoError) ++failures;
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();  // both started before either calls
    for (int i = 0; i < 2000; ++i) {
      std::string answer;
      if (!js->CallFindProxyForURL("http://" + tag + "/", tag, answer) ||
          answer.rfind("PROXY counter.example.com:", 0) != 0)
        ++failures;
    }
    // Rebuilt along the way; each thread saw its own alerts only.
    if (host->Count("javascript-alert: script loaded\r\n") < 2) ++failures;
  };
  std::thread a(work, "a.example.com");
  std::thread b(work, "b.example.com");
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // The threads' engines are gone; this thread's still works.
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("direct.js"));
  EXPECT_EQ(js->status, WPJC_NoError);
}

TEST(WaypostJavaContextTest, ContextOutlivingItsThreadStartsAgainWhereItIsUsed) {
  auto host = std::make_shared<RecordingHost>();
  std::unique_ptr<WaypostJavaContext> js;
  std::thread([&] {
    js = StartScript(host, FixturePath("alert_counter.js"));
    std::string answer;
    EXPECT_TRUE(js->CallFindProxyForURL("http://a/", "a", answer));
  }).join();
  ASSERT_EQ(js->status, WPJC_NoError);
  std::string answer;
  ASSERT_TRUE(js->CallFindProxyForURL("http://a/", "a", answer));
  EXPECT_EQ(answer, "PROXY counter.example.com:1");
  EXPECT_EQ(host->Count("javascript-alert: script loaded\r\n"), 2);
  js.reset();
}

TEST(WaypostJavaContextTest, ContextDestroyedOnAnotherThreadIsReleasedByItsOwn) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("direct.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  std::thread([&] { js.reset(); }).join();
  // This thread releases what the other handed back at its next start.
  auto next = StartScript(host, FixturePath("direct.js"));
  std::string answer;
  EXPECT_TRUE(next->CallFindProxyForURL("http://a/", "a", answer));
}

// --- Runaway and hostile scripts ----------------------------------------------

constexpr const char* kShortLimit = "300";

TEST(RunawayScriptTest, EndlessTopLevelIsStopped) {
  auto host = std::make_shared<RecordingHost>(EnvVars{{"WAYPOST_PAC_TIMEOUT_MS", kShortLimit}});
  auto js = StartScript(host, FixturePath("loop_top_level.js"));
  EXPECT_EQ(js->status, WPJC_JS_ExecutePacFileError);
  ASSERT_EQ(host->diagnostics.size(), 1u) << host->All();
  EXPECT_EQ(host->diagnostics[0].level, 1);
  EXPECT_THAT(
      host->diagnostics[0].text,
      ::testing::MatchesRegex("Javascript error \\(flags=0x0\\): 'script stopped after [0-9]+ ms: it ran longer "
                              "than the limit of 300 ms \\(WAYPOST_PAC_TIMEOUT_MS\\)'\r\nOn line [45] of '.*"
                              "loop_top_level.js'\r\nLine contains: '\\(null\\)'\r\n"));
  auto good = StartScript(host, FixturePath("direct.js"));
  EXPECT_EQ(good->status, WPJC_NoError);
}

// Each hostile call fails with a level-1 report, twice over, and the calls
// between them answer.
TEST(RunawayScriptTest, HostileCallsFailAndTheNextCallWorks) {
  const struct {
    const char* script;
    const char* host;
    const char* limit_ms;
    const char* report;
  } cases[] = {
      {"loop_in_call.js", "loop.example.com", kShortLimit,
       "it ran longer than the limit of 300 ms (WAYPOST_PAC_TIMEOUT_MS)'\r\nOn line 5 of '"},
      {"deep_recursion.js", "deep.example.com", "5000", "'InternalError: too much recursion'"},
      {"allocate_objects.js", "hog.example.com", "5000", "out of memory"},
      // A limit far beyond what the allocation takes: the heap check stops it.
      {"allocate_buffers.js", "hog.example.com", "120000", "out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto host = std::make_shared<RecordingHost>(EnvVars{{"WAYPOST_PAC_TIMEOUT_MS", c.limit_ms}});
    auto js = StartScript(host, FixturePath(c.script));
    ASSERT_EQ(js->status, WPJC_NoError);
    for (int round = 1; round <= 2; ++round) {
      std::string answer = "untouched";
      EXPECT_FALSE(js->CallFindProxyForURL(std::string("http://") + c.host + "/", c.host, answer));
      EXPECT_EQ(answer, "untouched");
      ASSERT_EQ(host->diagnostics.size(), static_cast<size_t>(round)) << host->All();
      EXPECT_EQ(host->diagnostics.back().level, 1);
      EXPECT_THAT(host->diagnostics.back().text, HasSubstr(c.report));
      EXPECT_THAT(host->diagnostics.back().text, HasSubstr(std::string(c.script) + "'"));
      EXPECT_TRUE(js->CallFindProxyForURL("http://ok.example.com/", "ok.example.com", answer));
      EXPECT_EQ(answer, "DIRECT");
    }
  }
}

// Memory is counted per context across its calls: the call that takes a
// context past its limit fails with a report that names the script and the
// limit, and the next call starts the script afresh.
TEST(RunawayScriptTest, ContextAboveItsMemoryLimitIsDroppedAndStartsAfresh) {
  const struct {
    const char* script;
    int good_calls;  // calls that keep their memory before the limit is hit
  } cases[] = {
      {"keeps_buffers.js", 2},  // 64 MB a call: the third goes past 160 MB
      {"keeps_strings.js", 2},  // 60 MB a call, in four strings
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto host = std::make_shared<RecordingHost>(EnvVars{{"WAYPOST_PAC_TIMEOUT_MS", "20000"}});
    auto js = StartScript(host, FixturePath(c.script));
    ASSERT_EQ(js->status, WPJC_NoError);
    const std::string per_call = std::string(c.script) == "keeps_buffers.js" ? "4" : "1";
    std::string answer;
    ASSERT_TRUE(js->CallFindProxyForURL("http://a.example/", "a.example", answer));
    EXPECT_EQ(answer, "PROXY kept.example:" + per_call);
    for (int call = 2; call <= c.good_calls; ++call)
      ASSERT_TRUE(js->CallFindProxyForURL("http://a.example/", "a.example", answer));
    answer = "untouched";
    EXPECT_FALSE(js->CallFindProxyForURL("http://a.example/", "a.example", answer));
    EXPECT_EQ(answer, "untouched");
    ASSERT_EQ(host->diagnostics.size(), 1u) << host->All();
    EXPECT_EQ(host->diagnostics[0].level, 1);
    EXPECT_THAT(host->diagnostics[0].text, HasSubstr("limit of 160 MB"));
    EXPECT_THAT(host->diagnostics[0].text, HasSubstr(std::string(c.script) + "'"));
    // Afresh: the script's globals start empty again.
    ASSERT_TRUE(js->CallFindProxyForURL("http://a.example/", "a.example", answer));
    EXPECT_EQ(answer, "PROXY kept.example:" + per_call);
  }
}

// What counts against a context's limit is its own memory: not another
// context's on another thread, nor the host's.
TEST(RunawayScriptTest, MemoryIsCountedPerContext) {
  const EnvVars patient{{"WAYPOST_PAC_TIMEOUT_MS", "20000"}};
  // Two contexts of 96 MB each, on two threads, holding them at once: 192 MB
  // more in the process, and both answer.
  {
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    std::vector<std::string> answers(2), diagnostics(2);
    auto run = [&](int i) {
      auto host = std::make_shared<RecordingHost>(patient);
      auto js = StartScript(host, FixturePath("holds_96mb.js"));
      {
        std::unique_lock<std::mutex> held(lock);
        ++started;
        changed.notify_all();
        changed.wait(held, [&] { return started == 2; });
      }
      for (int call = 0; call < 3; ++call) {
        std::string answer = "failed";
        js->CallFindProxyForURL("http://a.example/", "a.example", answer);
        answers[i] += answer + ";";
      }
      diagnostics[i] = host->All();
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(answers[i], "PROXY held.example:6;PROXY held.example:6;PROXY held.example:6;") << diagnostics[i];
      EXPECT_EQ(diagnostics[i], "");
    }
  }
  // A host that takes 200 MB after a small script started: every call, each
  // one measured, still answers.
  {
    auto host = std::make_shared<RecordingHost>(patient);
    auto js = StartScript(host, FixturePath("small_and_slow.js"));
    ASSERT_EQ(js->status, WPJC_NoError);
    const size_t bytes = size_t{200} << 20;
    std::unique_ptr<char[]> held(new char[bytes]);
    std::memset(held.get(), 1, bytes);
    for (int call = 0; call < 5; ++call) {
      std::string answer = "failed";
      EXPECT_TRUE(js->CallFindProxyForURL("http://a.example/", "a.example", answer)) << host->All();
      EXPECT_EQ(answer, "PROXY small.example:1");
    }
    EXPECT_EQ(host->All(), "");
  }
}

TEST(NativesTest, AlertsAreCutAndCountedPerRun) {
  auto host = std::make_shared<RecordingHost>();
  auto js = StartScript(host, FixturePath("alert_flood.js"));
  ASSERT_EQ(js->status, WPJC_NoError);
  // 3000 characters of two bytes each, cut to 1024 bytes between characters.
  std::string cut;
  for (int i = 0; i < 512; ++i) cut += "\xc3\xa9";
  std::string answer;
  for (int call = 1; call <= 2; ++call) {
    host->diagnostics.clear();
    ASSERT_TRUE(js->CallFindProxyForURL("http://a.example/", "a.example", answer));
    ASSERT_EQ(host->diagnostics.size(), 101u);
    EXPECT_EQ(host->diagnostics[0].text, "javascript-alert: " + cut + "... (3000 characters, cut)\r\n");
    EXPECT_EQ(host->diagnostics[99].text, "javascript-alert: alert 99\r\n");
    EXPECT_EQ(host->diagnostics[100].text,
              "javascript-alert: (more alerts in this run are not shown; at most 100 a run)\r\n");
  }
}

TEST(RunawayScriptTest, UnusableLimitKeepsTheDefault) {
  for (const char* value : {"", "0", "-5", "12abc", "99999999999"}) {
    auto host = std::make_shared<RecordingHost>(EnvVars{{"WAYPOST_PAC_TIMEOUT_MS", value}});
    auto js = StartScript(host, FixturePath("direct.js"));
    EXPECT_EQ(js->status, WPJC_NoError) << value;
  }
}

// --- Process exit ------------------------------------------------------------

// Present in sanitizer builds only.
extern "C" void __lsan_disable() __attribute__((weak));

// Exits through exit() with a context alive on this thread, after a thread
// that used the engine has ended: the engine is shut down without a crash
// (and, under the sanitizers, without a leak).
TEST(EngineShutdownTest, ExitAfterAThreadUsedTheEngine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto host = std::make_shared<RecordingHost>();
        auto here = StartScript(host, FixturePath("direct.js"));
        std::thread([&] {
          auto other = std::make_shared<RecordingHost>();
          auto there = StartScript(other, FixturePath("direct.js"));
        }).join();
        std::exit(here->status == WPJC_NoError ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The same with another thread still waiting, its context alive: that
// context is left to the exiting process.
TEST(EngineShutdownTest, ExitWhileAnotherThreadHoldsAContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        std::thread([&] {
          // What this thread's engine holds is never freed, by design.
          if (__lsan_disable != nullptr) __lsan_disable();
          auto other = std::make_shared<RecordingHost>();
          auto waiting = StartScript(other, FixturePath("direct.js"));
          started = true;
          for (;;) pause();
        }).detach();
        while (!started) std::this_thread::yield();
        auto host = std::make_shared<RecordingHost>();
        auto here = StartScript(host, FixturePath("direct.js"));
        std::exit(here->status == WPJC_NoError ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The same when the waiting thread's context is the child of another runtime
// (every context but the process's first is): the parent goes with the
// engine at exit, after this thread's context, and the waiting one is left.
TEST(EngineShutdownTest, ExitWhileALaterThreadHoldsAContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto host = std::make_shared<RecordingHost>();
        auto here = StartScript(host, FixturePath("direct.js"));
        std::atomic<int> answered{0};  // 1 answered, 2 failed
        std::thread([&] {
          if (__lsan_disable != nullptr) __lsan_disable();
          auto other = std::make_shared<RecordingHost>();
          auto waiting = StartScript(other, FixturePath("direct.js"));
          std::string answer;
          answered = waiting->CallFindProxyForURL("http://a/", "a", answer) ? 1 : 2;
          for (;;) pause();
        }).detach();
        while (answered == 0) std::this_thread::yield();
        std::exit(here->status == WPJC_NoError && answered == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace waypost::pac
