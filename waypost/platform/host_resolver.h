// Name resolution behind the script natives (Waypost_ResolveIP, and through
// it dnsResolve, isResolvable and isInNet in the prelude; Waypost_ResolveIPEx,
// and through it the IPv6 extensions dnsResolveEx and isResolvableEx), and
// what the machine knows of its own addresses (its routes and interfaces,
// for myIpAddress and myIpAddressEx: pac/my_ip_address.h).
//
// Each detector holds one resolver (the system's unless it was handed
// another, CWaypost::SetHostResolver) and hands it to the scripts it starts;
// tests hand in a fake so that no lookup leaves the machine.
#ifndef WAYPOST_PLATFORM_HOST_RESOLVER_H_
#define WAYPOST_PLATFORM_HOST_RESOLVER_H_

#include <optional>
#include <string>
#include <vector>

namespace waypost {

// Called from lookup threads: an implementation must be safe to call from
// several threads at once.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The first IPv4 address of `name` as dotted text ("192.0.2.7"), or
  // nullopt when it does not resolve. A lookup is bounded by the resolver's
  // own time-out (resolv.conf for the system resolver).
  virtual std::optional<std::string> ResolveIPv4(const std::string& name) = 0;
  // Every address of `name`, IPv6 and IPv4, as text in the resolver's order
  // ("2001:db8::7", "192.0.2.7"); empty when it does not resolve. Bounded as
  // ResolveIPv4 is. A resolver without IPv6 answers with its IPv4 address.
  virtual std::vector<std::string> ResolveAll(const std::string& name) {
    std::optional<std::string> v4 = ResolveIPv4(name);
    return v4 ? std::vector<std::string>{*v4} : std::vector<std::string>{};
  }
  // This machine's host name; nullopt when it cannot be read or is empty.
  virtual std::optional<std::string> LocalHostName() = 0;
  // The source address this machine would send from to `destination` (an
  // IPv4 or IPv6 literal), as its routing table chooses it; nullopt when no
  // route leads there. Asks the kernel only: nothing is sent.
  //   "8.8.8.8" -> "192.0.2.2" (the default route's source)
  virtual std::optional<std::string> RouteSource(const std::string& destination) {
    (void)destination;
    return std::nullopt;
  }
  // The addresses of this machine's interfaces that are up, loopback ones
  // left out, in the kernel's order.
  virtual std::vector<std::string> InterfaceAddresses() { return {}; }
};

// getaddrinfo (AF_INET) and gethostname; routes through rtnetlink
// (RTM_GETROUTE), interfaces through getifaddrs.
class SystemHostResolver : public HostResolver {
 public:
  std::optional<std::string> ResolveIPv4(const std::string& name) override;
  std::vector<std::string> ResolveAll(const std::string& name) override;
  std::optional<std::string> LocalHostName() override;
  std::optional<std::string> RouteSource(const std::string& destination) override;
  std::vector<std::string> InterfaceAddresses() override;
};

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_HOST_RESOLVER_H_
