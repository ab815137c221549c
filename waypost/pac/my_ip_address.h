// This machine's address as myIpAddress and myIpAddressEx answer it, the way
// Chromium finds it (its MyIpAddressImpl), so that a script's "am I in the
// office?" test sees the address the machine reaches the network from, never
// 127.0.1.1 because that is what the host name maps to. Internal to pac/.
//
// The places asked, in order; the first that gives an address ends the
// search (myIpAddress: the first IPv4 address ends it at once):
//   1. the source of the routes to the public Internet (8.8.8.8 and
//      2001:4860:4860::8888, the destinations Chromium probes; the kernel
//      only looks the route up)
//   2. the addresses of this machine's host name, through the resolver
//   3. the source of the routes to the private ranges (10.0.0.0, 172.16.0.0,
//      192.168.0.0, fc00::)
//   4. the addresses of the interfaces that are up (where Chromium stops
//      and answers 127.0.0.1: a machine with an address on its own network
//      but no route out)
// Loopback addresses (127/8, ::1) never count; link-local ones (169.254/16,
// fe80::/10) only when nothing else was found.
//
//   default route from 192.0.2.2, host name -> 127.0.1.1   "192.0.2.2"
//   no route, host name -> 10.1.2.3                         "10.1.2.3"
//   only loopback                                           none (the prelude answers "127.0.0.1")
#ifndef WAYPOST_PAC_MY_IP_ADDRESS_H_
#define WAYPOST_PAC_MY_IP_ADDRESS_H_

#include <functional>
#include <string>
#include <vector>

namespace waypost {
class HostResolver;
}

namespace waypost::pac {

enum class MyIpMode {
  kMyIpAddress,    // one address, IPv4 first
  kMyIpAddressEx,  // every address of the first place that has any
};

// The addresses of this machine's host name (both families); empty when it
// has none or they could not be found.
using HostNameAddresses = std::function<std::vector<std::string>()>;

// The answer, as above: one address or none for kMyIpAddress; for
// kMyIpAddressEx the addresses of the first place that gave any, or one
// link-local address, or none.
[[nodiscard]] std::vector<std::string> FindMyIpAddresses(HostResolver& machine, MyIpMode mode,
                                                         const HostNameAddresses& hostNameAddresses);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_MY_IP_ADDRESS_H_
