/*
 * Drives auto-discovery with a fake name lookup and a clock that moves only when a test moves it,
 * so that the retry time can be checked to the millisecond without a network. The fake lookup
 * records each name it is asked for, and the harness's script evaluator records each URL it is
 * asked to decide; the tests read these two lists to tell a remembered failure from a new attempt.
 * A failed lookup is remembered for the whole process, so the fixture clears it around each test,
 * while a failed download goes with its harness.
 */
#include "waypost/sources/wpad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waypost/core/ie_settings.h"
#include "waypost/testing/source_harness.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;

// WpadResolver and WpadClock are plain function pointers and cannot carry state, so the fakes keep
// theirs in globals.
std::vector<std::string> g_looked_up;
bool g_resolves = false;
int64_t g_now_ms = 0;

bool FakeResolve(const char* host) {
  g_looked_up.emplace_back(host);
  return g_resolves;
}
int64_t FakeClock() { return g_now_ms; }

// The resolver, the clock and the remembered lookup failure belong to the process; each test has
// to start and leave them clean, or its outcome would depend on the tests before it.
class WpadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_looked_up.clear();
    g_resolves = false;
    g_now_ms = 1000000;
    SetWpadResolver(FakeResolve);
    SetWpadClock(FakeClock);
    ForgetWpadFailure();
  }
  void TearDown() override {
    // Null puts the system's lookup and clock back.
    SetWpadResolver(nullptr);
    SetWpadClock(nullptr);
    ForgetWpadFailure();
  }
  // Goes through DetectWpad, which turns "no WPAD" into a direct answer; the Internet Explorer
  // test below uses TryWpad, which reports it as nothing.
  ProxyAnswer Detect(SourceHarness& h) {
    ProxyRequest request;
    request.url = "http://www.example.com/";
    request.host_size = 1023;
    return DetectWpad("DetectTest", request, h.services);
  }
};

TEST_F(WpadTest, ANetworkWithoutWpadCostsOneLookupUntilTheRetryTime) {
  SourceHarness h;
  EXPECT_EQ(Describe(Detect(h)), "1 DIRECT");
  // The clock stands still, so all 99 repeats fall within the retry time and reach neither the
  // lookup nor the script.
  for (int i = 0; i < 99; ++i) EXPECT_EQ(Describe(Detect(h)), "1 DIRECT");
  // The short name only: the resolver's search list completes it.
  EXPECT_EQ(g_looked_up, (std::vector<std::string>{"wpad"}));
  EXPECT_TRUE(h.scripts.decided.empty());
  EXPECT_EQ(h.diagnostics.lines.back(), "DetectTest: WPAD failed 0 s ago; not tried again for 60 s: direct connection");

  // The lookup failed at 1000000. One millisecond short of the retry time 59999 ms have passed and
  // the failure still holds; at 60000 ms it is dropped and the name is looked up again.
  g_now_ms += kWpadRetrySeconds * 1000 - 1;
  Detect(h);
  EXPECT_EQ(g_looked_up.size(), 1u);
  g_now_ms += 1;
  Detect(h);
  EXPECT_EQ(g_looked_up.size(), 2u);
}

TEST_F(WpadTest, FetchesTheScriptWhenTheNameResolves) {
  g_resolves = true;
  SourceHarness h;
  EXPECT_EQ(Describe(Detect(h)), "1 PROXY from-script.example:8080");
  EXPECT_EQ(h.scripts.decided, (std::vector<std::string>{"http://wpad/wpad.dat"}));

  // A failed download is remembered as a failed lookup is.
  h.scripts.answer = ProxyAnswer::Failure(kDownloadFailed);
  // The first call downloads and fails, the second is answered from memory, so the count of
  // decided scripts goes from 1 to 2 and not to 3.
  EXPECT_EQ(Describe(Detect(h)), "1 DIRECT");
  EXPECT_EQ(Describe(Detect(h)), "1 DIRECT");
  EXPECT_EQ(h.scripts.decided.size(), 2u);

  // A script that fails is the script's answer, not remembered.
  g_now_ms += kWpadRetrySeconds * 1000;
  // Only kDownloadFailed and kDownloadInvalidHostname count as "no script there". Another failure
  // is returned to the caller as it is, so both calls below reach the evaluator and the count goes
  // from 2 to 4. The clock was moved first because the earlier failed download would otherwise
  // still answer.
  h.scripts.answer = ProxyAnswer::Failure(kParseError);
  EXPECT_EQ(Detect(h).result, kParseError);
  EXPECT_EQ(Detect(h).result, kParseError);
  EXPECT_EQ(h.scripts.decided.size(), 4u);
}

// Each host brings its own download callback: one detector's failed fetch
// must not send another detector's URLs direct. A name that does not resolve
// is the machine's and holds for every detector.
TEST_F(WpadTest, AFailedDownloadIsRememberedByItsDetectorOnly) {
  g_resolves = true;
  SourceHarness failing;
  failing.scripts.answer = ProxyAnswer::Failure(kDownloadFailed);
  SourceHarness working;
  EXPECT_EQ(Describe(Detect(failing)), "1 DIRECT");
  EXPECT_EQ(Describe(Detect(working)), "1 PROXY from-script.example:8080");
  // Answered from the memory of `failing`: its count stays at 1, although `working` has fetched
  // the script in the meantime.
  EXPECT_EQ(Describe(Detect(failing)), "1 DIRECT");
  EXPECT_EQ(failing.scripts.decided.size(), 1u);
  EXPECT_EQ(working.scripts.decided.size(), 1u);

  g_resolves = false;
  g_now_ms += kWpadRetrySeconds * 1000;
  SourceHarness first;
  SourceHarness second;
  EXPECT_EQ(Describe(Detect(first)), "1 DIRECT");
  EXPECT_EQ(Describe(Detect(second)), "1 DIRECT");
  // `second` has made no attempt of its own; this line can only come from the failure that `first`
  // left for the process.
  EXPECT_TRUE(second.diagnostics.Has("WPAD failed 0 s ago")) << second.diagnostics.All();
}

// Internet Explorer's "Automatically detect settings": WPAD first, and the
// manual proxy or script when the network has no WPAD.
TEST_F(WpadTest, InternetExplorerAutoDetectFallsBackToItsOtherSettings) {
  constexpr char kSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  const std::string connections = std::string(kSettings) + "\\Connections";
  // version 0x46, counter, flags; then fields the flag does not depend on.
  auto connectionSettings = [](unsigned char flags) {
    // The flags are the ninth byte, at index 8. 0x0b and 0x03 differ only in the bit 0x08, which
    // is the one that turns auto-detect on in these cases.
    std::string data = {0x46, 0, 0, 0, 0x05, 0, 0, 0, static_cast<char>(flags), 0, 0, 0};
    return RegistryValue{kRegBinary, data + std::string(4, '\0')};
  };
  struct Case {
    const char* name;
    std::optional<RegistryValue> value;
    bool resolves;
    std::string answer;
    size_t lookups;
  };
  // The last value is given its length because a string built from the bare literal would stop at
  // the first zero byte. Its four bytes end before index 8, and the case expects that to count as
  // auto-detect off.
  const Case cases[] = {
      {"auto-detect on, no wpad host: the manual proxy", connectionSettings(0x0b), false,
       "1 PROXY manual.corp.example:8080", 1},
      {"auto-detect on, a wpad host: its script", connectionSettings(0x0b), true, "1 PROXY from-script.example:8080",
       1},
      {"auto-detect off: WPAD is never looked up", connectionSettings(0x03), true, "1 PROXY manual.corp.example:8080",
       0},
      {"no connection settings", std::nullopt, true, "1 PROXY manual.corp.example:8080", 0},
      {"a value too short for the flags", RegistryValue{kRegBinary, std::string("\x46\0\0\0", 4)}, true,
       "1 PROXY manual.corp.example:8080", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_looked_up.clear();
    g_resolves = c.resolves;
    // SetUp runs once for the whole test, not per case. The first case leaves a failed lookup
    // behind and the clock does not move, so without this the second case would not look the name
    // up at all.
    ForgetWpadFailure();
    SourceHarness h;
    // Every case has a working manual proxy, so an answer from the script can only mean that WPAD
    // was asked first.
    h.registry.SetDword(RegistryRoot::kCurrentUser, kSettings, "ProxyEnable", 1);
    h.registry.SetString(RegistryRoot::kCurrentUser, kSettings, "ProxyServer", "manual.corp.example:8080");
    if (c.value) h.registry.Set(RegistryRoot::kCurrentUser, connections, "DefaultConnectionSettings", *c.value);
    // TryWpad rather than DetectWpad: it returns nothing when there is no WPAD, which lets the
    // source go on to the manual proxy. A direct answer would end the search there.
    InternetExplorerSource source(TryWpad);
    EXPECT_EQ(Describe(h.Detect(source, "http://www.example.com/")), c.answer);
    // The answer alone could not show that a lookup was skipped: with auto-detect off the count
    // must be 0 even though the name would resolve.
    EXPECT_EQ(g_looked_up.size(), c.lookups);
  }
}

}  // namespace
}  // namespace waypost
