// Environment variables, read through one small interface so tests can set
// them without touching the process.
#ifndef WAYPOST_PLATFORM_ENVIRONMENT_H_
#define WAYPOST_PLATFORM_ENVIRONMENT_H_

#include <map>
#include <optional>
#include <string>

namespace waypost {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nullopt when it is not set (set but empty is "").
  virtual std::optional<std::string> Get(const char* name) const = 0;
};

// The process environment (getenv).
class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const char* name) const override;
};

// A fixed set of variables, for tests.
class MapEnvironment : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string> vars) : m_vars(std::move(vars)) {}
  void Set(const std::string& name, const std::string& value) { m_vars[name] = value; }
  void Unset(const std::string& name) { m_vars.erase(name); }
  std::optional<std::string> Get(const char* name) const override;

 private:
  std::map<std::string, std::string> m_vars;
};

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_ENVIRONMENT_H_
