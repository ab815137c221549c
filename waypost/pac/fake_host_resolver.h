// A resolver for tests: answers from a table and records every lookup. Hand
// it to a detector (SetHostResolver) or a script host.
#ifndef WAYPOST_PAC_FAKE_HOST_RESOLVER_H_
#define WAYPOST_PAC_FAKE_HOST_RESOLVER_H_

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "waypost/platform/host_resolver.h"

namespace waypost::pac {

class FakeHostResolver : public HostResolver {
 public:
  std::optional<std::string> ResolveIPv4(const std::string& name) override {
    Wait(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lookups.push_back(name);
    auto it = m_addresses.find(name);
    if (it == m_addresses.end()) return std::nullopt;
    return it->second;
  }
  // Every address given with AddAll, else the IPv4 address given with Add.
  std::vector<std::string> ResolveAll(const std::string& name) override {
    Wait(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lookups.push_back(name);
    auto all = m_all.find(name);
    if (all != m_all.end()) return all->second;
    auto it = m_addresses.find(name);
    if (it == m_addresses.end()) return {};
    return {it->second};
  }
  std::optional<std::string> LocalHostName() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_local_name;
  }
  // The routes given with SetRoute; none by default.
  std::optional<std::string> RouteSource(const std::string& destination) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_route_questions.push_back(destination);
    auto it = m_routes.find(destination);
    if (it == m_routes.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> InterfaceAddresses() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_interfaces;
  }

  // A route to `destination` leaves from `source`.
  void SetRoute(const std::string& destination, const std::string& source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[destination] = source;
  }
  void SetInterfaces(std::vector<std::string> addresses) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interfaces = std::move(addresses);
  }
  // The destinations RouteSource was asked about, in order.
  std::vector<std::string> RouteQuestions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_route_questions;
  }

  void Add(const std::string& name, const std::string& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addresses[name] = address;
  }
  void AddAll(const std::string& name, std::vector<std::string> addresses) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_all[name] = std::move(addresses);
  }
  // Null: this machine has no name.
  void SetLocalName(std::optional<std::string> name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_local_name = std::move(name);
  }
  // Lookups of `name` take `ms` milliseconds: a resolver that does not answer.
  void SetDelay(const std::string& name, int ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delays[name] = ms;
  }
  std::vector<std::string> Lookups() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lookups;
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, std::string> m_addresses;
  std::map<std::string, std::vector<std::string>> m_all;
  std::optional<std::string> m_local_name{"testhost"};
  std::vector<std::string> m_lookups;
  std::map<std::string, int> m_delays;
  std::map<std::string, std::string> m_routes;
  std::vector<std::string> m_interfaces;
  std::vector<std::string> m_route_questions;

  void Wait(const std::string& name) {
    int ms = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_delays.find(name);
      if (it != m_delays.end()) ms = it->second;
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_FAKE_HOST_RESOLVER_H_
