#include "waypost/sources/wpad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waypost/sources/source_test_util.h"

namespace waypost {
namespace {

using testing::Describe;
using testing::SourceHarness;

std::vector<std::string> g_looked_up;
bool g_resolves = false;
int64_t g_now_ms = 0;

bool FakeResolve(const char* host) {
  g_looked_up.emplace_back(host);
  return g_resolves;
}
int64_t FakeClock() { return g_now_ms; }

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
    SetWpadResolver(nullptr);
    SetWpadClock(nullptr);
    ForgetWpadFailure();
  }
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
  for (int i = 0; i < 99; ++i) EXPECT_EQ(Describe(Detect(h)), "1 DIRECT");
  // The short name only: the resolver's search list completes it.
  EXPECT_EQ(g_looked_up, (std::vector<std::string>{"wpad"}));
  EXPECT_TRUE(h.scripts.decided.empty());
  EXPECT_EQ(h.diagnostics.lines.back(), "DetectTest: WPAD failed 0 s ago; not tried again for 60 s: direct connection");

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
  EXPECT_EQ(Describe(Detect(h)), "1 DIRECT");
  EXPECT_EQ(Describe(Detect(h)), "1 DIRECT");
  EXPECT_EQ(h.scripts.decided.size(), 2u);

  // A script that fails is the script's answer, not remembered.
  ForgetWpadFailure();
  h.scripts.answer = ProxyAnswer::Failure(kParseError);
  EXPECT_EQ(Detect(h).result, kParseError);
  EXPECT_EQ(Detect(h).result, kParseError);
  EXPECT_EQ(h.scripts.decided.size(), 4u);
}

}  // namespace
}  // namespace waypost
