// The system resolver answers with IPv4 only: the script natives hand back one
// dotted address, as the classic gethostbyname did.
#include "waypost/pac/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace waypost::pac {

namespace {

std::mutex g_resolver_mutex;
std::shared_ptr<HostResolver> g_resolver;  // null: the system resolver

}  // namespace

std::optional<std::string> SystemHostResolver::ResolveIPv4(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::optional<std::string> text;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addr == nullptr) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    const auto* b = reinterpret_cast<const unsigned char*>(&sin->sin_addr.s_addr);
    text = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
    break;
  }
  freeaddrinfo(found);
  return text;
}

std::optional<std::string> SystemHostResolver::LocalHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

std::shared_ptr<HostResolver> CurrentHostResolver() {
  std::lock_guard<std::mutex> lock(g_resolver_mutex);
  if (!g_resolver) g_resolver = std::make_shared<SystemHostResolver>();
  return g_resolver;
}

void SetHostResolverForTesting(std::shared_ptr<HostResolver> resolver) {
  std::lock_guard<std::mutex> lock(g_resolver_mutex);
  g_resolver = std::move(resolver);
}

}  // namespace waypost::pac
