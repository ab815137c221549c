// Helpers shared by the script engine's tests: fixture paths and a script
// host that records what its scripts send it.
#ifndef WAYPOST_PAC_PAC_TEST_UTIL_H_
#define WAYPOST_PAC_PAC_TEST_UTIL_H_

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "waypost/pac/fake_host_resolver.h"
#include "waypost/pac/script_host.h"
#include "waypost/platform/environment.h"

namespace waypost::pac::testing {

inline std::string PreludePath() { return std::string(WAYPOST_SOURCE_DIR) + "/etc/proxy-prelude.js"; }
inline std::string FixturePath(const std::string& name) {
  return std::string(WAYPOST_SOURCE_DIR) + "/waypost/pac/testdata/" + name;
}

using EnvVars = std::map<std::string, std::string>;

struct Diagnostic {
  std::string text;
  int level = 0;
  bool operator==(const Diagnostic& other) const { return text == other.text && level == other.level; }
};

inline void PrintTo(const Diagnostic& d, std::ostream* os) { *os << "{level " << d.level << ": \"" << d.text << "\"}"; }

// Every diagnostic's text, one after the other.
inline std::string AllText(const std::vector<Diagnostic>& diagnostics) {
  std::string all;
  for (const Diagnostic& d : diagnostics) all += d.text;
  return all;
}

// A script host that keeps its scripts' errors and alerts in order, reads
// its settings from `env` and resolves through a fake resolver of its own.
//   auto host = std::make_shared<RecordingHost>();
//   host->resolver->Add("intranet", "192.0.2.7");
//   WaypostJavaContext js(prelude, pac, host, 655360, 16384);
class RecordingHost : public ScriptHost {
 public:
  explicit RecordingHost(EnvVars env = {}) : m_env(std::move(env)) {}

  void ScriptError(const char* text, int level) override {
    diagnostics.push_back({text != nullptr ? text : "(null)", level});
    ++errors;
  }
  void ScriptAlert(const char* text) override {
    diagnostics.push_back({text != nullptr ? text : "(null)", 0});
    ++alerts;
  }
  std::shared_ptr<HostResolver> Resolver() override { return resolver; }
  std::optional<std::string> Setting(const char* name) const override { return m_env.Get(name); }

  // How many diagnostics are exactly `text`.
  int Count(const std::string& text) const {
    int n = 0;
    for (const Diagnostic& d : diagnostics) n += d.text == text ? 1 : 0;
    return n;
  }
  // Every diagnostic, one after the other.
  std::string All() const { return AllText(diagnostics); }

  std::vector<Diagnostic> diagnostics;  // errors and alerts, in order
  int errors = 0;
  int alerts = 0;
  std::shared_ptr<FakeHostResolver> resolver = std::make_shared<FakeHostResolver>();

 private:
  waypost::MapEnvironment m_env;
};

}  // namespace waypost::pac::testing

#endif  // WAYPOST_PAC_PAC_TEST_UTIL_H_
