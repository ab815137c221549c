// The environment's proxy variables as settings; GNOME's and KDE's readers
// live beside their sources (gnome_source.cc, kde_source.cc).
#include "waypost/sources/desktop_settings.h"

#include <cctype>

#include "waypost/platform/environment.h"

namespace waypost::sources {

namespace {

std::string InCase(std::string_view name, bool upper) {
  std::string out(name);
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

constexpr const char* kNames[] = {"http_proxy", "https_proxy", "ftp_proxy",  "ws_proxy",     "wss_proxy",
                                  "all_proxy",  "no_proxy",    "auto_proxy", "socks_server", "socks_version"};

}  // namespace

const std::string* EnvironmentSettings::Find(std::string_view name) const {
  const auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

const std::string* EnvironmentSettings::FindOtherCaseToo(std::string_view name) const {
  if (const std::string* value = Find(name)) return value;
  if (name.empty()) return nullptr;
  const bool lower = std::islower(static_cast<unsigned char>(name.front())) != 0;
  return Find(InCase(name, lower));
}

const std::string* EnvironmentSettings::FindUpperCaseToo(std::string_view name) const {
  if (const std::string* value = Find(name)) return value;
  return Find(InCase(name, true));
}

EnvironmentSettings ReadEnvironmentSettings(const Environment& env, const std::vector<std::string>& more) {
  EnvironmentSettings settings;
  auto read = [&](const std::string& name) {
    if (name.empty() || settings.values.count(name) != 0) return;
    if (std::optional<std::string> value = env.Get(name.c_str())) settings.values.emplace(name, std::move(*value));
  };
  for (const char* name : kNames) {
    read(name);
    read(InCase(name, true));
  }
  for (const std::string& name : more) {
    read(name);
    read(InCase(name, true));
    read(InCase(name, false));
  }
  return settings;
}

const std::string* KdeSettings::Find(std::string_view key) const {
  const auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

}  // namespace waypost::sources
