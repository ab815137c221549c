/*
 * Builds the fallback script host, a fresh object with its own system resolver on each call.
 */
#include "waypost/pac/script_host.h"

#include "waypost/platform/environment.h"
#include "waypost/platform/host_resolver.h"

namespace waypost::pac {
namespace {

class Quiet final : public ScriptHost {
 public:
  void ScriptError(const char*, int) override {}
  void ScriptAlert(const char*) override {}
  std::shared_ptr<HostResolver> Resolver() override { return m_resolver; }
  std::optional<std::string> Setting(const char* name) const override { return ProcessEnvironment().Get(name); }

 private:
  // One instance per host, since StartOrJoin keys lookups by resolver address; shared ownership
  // lets a detached lookup outlive the host.
  std::shared_ptr<HostResolver> m_resolver = std::make_shared<SystemHostResolver>();
};

}  // namespace

std::shared_ptr<ScriptHost> QuietScriptHost() { return std::make_shared<Quiet>(); }

}  // namespace waypost::pac
