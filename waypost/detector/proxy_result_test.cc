// The structured result: what decided, the list and why a call failed come
// from the detection itself, so that rewording every diagnostic line changes
// none of them. The front ends (waypost detect --json, the C API) render
// this result and read no diagnostics.
#include "waypost/core/proxy_result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/memory_registry.h"
#include "waypost/testing/detector_harness.h"
#include "waypost/testing/temp_dir.h"

namespace waypost {
namespace {

using testing::kIEKey;
using testing::TempDir;

// A detector whose every diagnostic line is worded differently: "Default
// browser = X" (which --json once read its source from) becomes "Browser in
// use: X", and every "Unable to" becomes "Could not".
class RewordingDetector : public CWaypost {
 public:
  using CWaypost::CWaypost;
  void ProxyDebugMessage(const char* message, int level) override {
    std::string text = message;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"Default browser = ", "Browser in use: "},
                                   std::pair<std::string, std::string>{"Unable to", "Could not"}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    CWaypost::ProxyDebugMessage(text.c_str(), level);
  }
};

struct Machine {
  std::shared_ptr<MemoryRegistry> registry = std::make_shared<MemoryRegistry>();
  std::shared_ptr<MapEnvironment> env = std::make_shared<MapEnvironment>();
  ProxyDebugModel dialog;
};

template <typename Detector>
ProxyResult DetectWith(Machine& s, const char* url, int browser = 0, bool windows = true) {
  Detector detector(nullptr, nullptr, windows ? s.registry : nullptr, s.env);
  detector.AttachDebugDialog(&s.dialog);
  detector.SetBrowser(browser);
  return detector.Detect(url, true);
}

void ExpectSame(const ProxyResult& a, const ProxyResult& b) {
  EXPECT_EQ(a.source, b.source);
  EXPECT_EQ(a.source_key, b.source_key);
  EXPECT_EQ(a.overridden, b.overridden);
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.entries, b.entries);
  EXPECT_EQ(a.failure_message, b.failure_message);
  EXPECT_EQ(a.failure_reason, b.failure_reason);
}

TEST(ProxyResultTest, RewordedDiagnosticsChangeNothing) {
  Machine plain;
  Machine reworded;
  for (Machine* s : {&plain, &reworded}) {
    s->registry->SetDword(RegistryRoot::kCurrentUser, kIEKey, "ProxyEnable", 1);
    s->registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "ProxyServer", "proxy.corp.example:8080");
    s->env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
  }
  const ProxyResult a = DetectWith<CWaypost>(plain, "http://www.example.com/");
  const ProxyResult b = DetectWith<RewordingDetector>(reworded, "http://www.example.com/");
  EXPECT_NE(plain.dialog.m_output.find("Default browser = Internet Explorer"), std::string::npos);
  EXPECT_EQ(reworded.dialog.m_output.find("Default browser = "), std::string::npos) << reworded.dialog.m_output;
  EXPECT_NE(reworded.dialog.m_output.find("Browser in use: Internet Explorer"), std::string::npos);
  EXPECT_EQ(b.source, "Internet Explorer");
  EXPECT_EQ(b.source_key, "ie");
  EXPECT_FALSE(b.overridden);
  EXPECT_EQ(b.code, 1);
  EXPECT_EQ(b.entries, (ProxyEntryList{ProxyEntry{ProxyKind::kHttp, "proxy.corp.example", 8080}}));
  ExpectSame(a, b);
}

TEST(ProxyResultTest, AFailureKeepsItsReasonWhateverTheWording) {
  TempDir tree;
  Machine plain;
  Machine reworded;
  const std::string missing = "file://" + tree.Path("missing.pac");
  for (Machine* s : {&plain, &reworded}) {
    s->registry->SetString(RegistryRoot::kCurrentUser, kIEKey, "AutoConfigURL", missing.c_str());
    s->env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
  }
  const ProxyResult a = DetectWith<CWaypost>(plain, "http://www.example.com/");
  const ProxyResult b = DetectWith<RewordingDetector>(reworded, "http://www.example.com/");
  EXPECT_LT(b.code, 0);
  EXPECT_FALSE(b.failure_message.empty());
  EXPECT_NE(b.failure_reason.find("missing.pac"), std::string::npos) << b.failure_reason;
  EXPECT_EQ(b.source, "Internet Explorer");
  ExpectSame(a, b);
}

// The source chosen by hand is the source, not the default the diagnostics
// name first.
TEST(ProxyResultTest, TheOverrideIsTheSource) {
  TempDir tree;
  Machine s;
  s.env->Set("HOME", tree.Path("home"));
  s.env->Set("WAYPOST_SYSROOT", tree.Path("root"));
  const ProxyResult r = DetectWith<RewordingDetector>(s, "http://www.example.com/", 4, false);
  EXPECT_NE(s.dialog.m_output.find("Browser in use: system settings"), std::string::npos) << s.dialog.m_output;
  EXPECT_EQ(r.source, "Firefox");
  EXPECT_EQ(r.source_key, "firefox");
  EXPECT_TRUE(r.overridden);
  EXPECT_EQ(r.code, 1);
}

TEST(ProxyResultTest, TheDecisionOfAReading) {
  TempDir tree;
  tree.Write("root/etc/sysconfig/proxy", "PROXY_ENABLED=\"yes\"\nHTTP_PROXY=\"http://p.example:3128\"\n");
  Machine s;
  s.env->Set("HOME", tree.Path("home"));
  s.env->Set("WAYPOST_SYSROOT", tree.Path("root"));
  const ProxyResult r = DetectWith<CWaypost>(s, "http://www.example.com/", 0, false);
  EXPECT_EQ(r.source, "system settings");
  ASSERT_TRUE(r.decision.has_value());
  EXPECT_EQ(DescribeDecision(*r.decision), "manual http=[PROXY p.example:3128] ws=[PROXY p.example:3128]");
  EXPECT_EQ(r.entries, (ProxyEntryList{ProxyEntry{ProxyKind::kHttp, "p.example", 3128}}));
}

}  // namespace
}  // namespace waypost
