// Sets process environment variables for one test and puts the values it
// found back when it goes, so later tests in the process see the
// environment they started with.
//
//   const ScopedEnv env({"HOME", "XDG_CACHE_HOME"});   // saved
//   setenv("HOME", "/home/u", 1);                       // restored at the end of the scope
//   env.Set("XDG_CACHE_HOME", nullptr);                 // unset until then
#ifndef WAYPOST_TESTING_SCOPED_ENV_H_
#define WAYPOST_TESTING_SCOPED_ENV_H_

#include <stdlib.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace waypost::testing {

class ScopedEnv {
 public:
  explicit ScopedEnv(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : m_saved) Put(name.c_str(), value ? value->c_str() : nullptr);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets (or, with null, unsets) a variable; it need not be one of the saved.
  static void Set(const char* name, const char* value) { Put(name, value); }

 private:
  static void Put(const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_SCOPED_ENV_H_
