// What the fuzz targets that run scripts share: a script host that keeps
// nothing, resolves through a table (never the machine's resolver) and
// stops runs after a short time, and a private scratch folder.
#ifndef WAYPOST_FUZZ_FUZZ_ENGINE_SUPPORT_H_
#define WAYPOST_FUZZ_FUZZ_ENGINE_SUPPORT_H_

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "waypost/pac/fake_host_resolver.h"
#include "waypost/pac/script_host.h"

namespace waypost::fuzz {

class QuietHost : public pac::ScriptHost {
 public:
  QuietHost() {
    m_resolver->Add("intranet", "192.0.2.7");
    m_resolver->Add("a.example", "198.51.100.1");
    m_resolver->AddAll("dual.example", {"2001:db8::1", "192.0.2.9"});
    m_resolver->SetLocalName("fuzzhost");
    m_resolver->Add("fuzzhost", "192.0.2.1");
  }
  void ScriptError(const char*, int) override {}
  void ScriptAlert(const char*) override {}
  std::shared_ptr<HostResolver> Resolver() override { return m_resolver; }
  std::optional<std::string> Setting(const char* name) const override {
    // A slow input is stopped soon: the fuzzer moves on.
    if (std::strcmp(name, "WAYPOST_PAC_TIMEOUT_MS") == 0) return std::string("200");
    return std::nullopt;
  }

 private:
  std::shared_ptr<pac::FakeHostResolver> m_resolver = std::make_shared<pac::FakeHostResolver>();
};

// A folder of this process's own (mode 0700), made on first use and removed
// with what it holds (plain files only) at exit.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/waypost-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return pattern;
  }();
  static const bool removedAtExit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)removedAtExit;
  return folder;
}

inline std::string PreludePath() { return std::string(WAYPOST_SOURCE_DIR) + "/etc/proxy-prelude.js"; }

}  // namespace waypost::fuzz

#endif  // WAYPOST_FUZZ_FUZZ_ENGINE_SUPPORT_H_
