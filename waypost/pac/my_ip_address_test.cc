// Where myIpAddress and myIpAddressEx find this machine's address. Rows
// labelled "CR" carry the expectations of Chromium's
// services/proxy_resolver/pac_library_unittest.cc (PacLibraryTest.<name>);
// "WP" rows are the interfaces, which Waypost asks where Chromium gives up.
#include "waypost/pac/my_ip_address.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "waypost/pac/fake_host_resolver.h"

namespace waypost::pac {
namespace {

// Flattens a result into one string, so that a single literal in a row checks the number of
// addresses, their order and their text. An empty list gives "".
std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ";") + s;
  return out;
}

// One made-up machine and the answer expected from it. The order inside hostName and interfaces
// matters, because the search takes addresses in that order and its choice of the first one
// depends on it.
struct Row {
  const char* source;
  MyIpMode mode;
  // Only the destinations listed here are given a route on the fake. The map's own order has no
  // effect, since the search asks for destinations in its fixed order.
  std::map<std::string, std::string> routes;  // destination -> source address
  std::vector<std::string> hostName;          // the host name's addresses
  std::vector<std::string> interfaces;
  const char* expected;  // ";"-joined, "" for none
};

constexpr MyIpMode kOne = MyIpMode::kMyIpAddress;
constexpr MyIpMode kAll = MyIpMode::kMyIpAddressEx;

TEST(MyIpAddressTest, AsksRoutesHostNameAndInterfacesInOrder) {
  const Row rows[] = {
      {"CR PacMyIpAddress8888", kOne, {{"8.8.8.8", "192.168.1.1"}}, {}, {}, "192.168.1.1"},
      {"CR PacMyIpAddress2001", kOne, {{"2001:4860:4860::8888", "2001::beef"}}, {}, {}, "2001::beef"},
      {"CR PacMyIpAddressHostname",
       kOne,
       {},
       {"169.254.13.16", "127.0.0.1", "::1", "fe89::beef", "2001::f001", "178.1.99.3", "192.168.1.3"},
       {},
       "178.1.99.3"},
      {"CR PacMyIpAddressHostnameAllIPv6",
       kOne,
       {},
       {"::1", "2001::f001", "2001::f00d", "169.254.0.6"},
       {},
       "2001::f001"},
      {"CR PacMyIpAddressPrivateIPv4",
       kOne,
       {{"10.0.0.0", "127.0.0.1"}, {"192.168.0.0", "63.31.9.8"}},
       {"169.254.13.16", "127.0.0.1", "::1", "fe89::beef"},
       {},
       "63.31.9.8"},
      {"CR PacMyIpAddressPrivateIPv6",
       kOne,
       {{"10.0.0.0", "127.0.0.1"}, {"fc00::", "2001::7777"}},
       {},
       {},
       "2001::7777"},
      {"CR PacMyIpAddressAllFail", kOne, {}, {}, {}, ""},
      {"CR PacMyIpAddressAllFailOrLoopback", kOne, {}, {"127.0.0.1", "::1"}, {}, ""},
      {"CR PacMyIpAddressAllFailHasLinkLocal", kOne, {}, {"127.0.0.1", "::1", "fe81::8881"}, {}, "fe81::8881"},
      {"CR PacMyIpAddressAllFailHasLinkLocalFavorIPv4",
       kOne,
       {},
       {"127.0.0.1", "::1", "fe81::8881", "169.254.89.133"},
       {},
       "169.254.89.133"},
      {"CR PacMyIpAddressEx8888", kAll, {{"8.8.8.8", "192.168.1.1"}}, {}, {}, "192.168.1.1"},
      {"CR PacMyIpAddressEx2001", kAll, {{"2001:4860:4860::8888", "2001::3333"}}, {}, {}, "2001::3333"},
      {"CR PacMyIpAddressEx8888And2001",
       kAll,
       {{"8.8.8.8", "192.168.17.8"}, {"2001:4860:4860::8888", "2001::8333"}},
       {},
       {},
       "192.168.17.8;2001::8333"},
      {"CR PacMyIpAddressExHostname",
       kAll,
       {},
       {"169.254.13.16", "::1", "fe89::beef", "2001::bebe", "178.1.99.3", "127.0.0.1", "192.168.1.3"},
       {},
       "2001::bebe;178.1.99.3;192.168.1.3"},
      {"CR PacMyIpAddressExPrivateDuplicates",
       kAll,
       {{"10.0.0.0", "192.168.3.3"},
        {"172.16.0.0", "192.168.3.4"},
        {"192.168.0.0", "192.168.3.3"},
        {"fc00::", "2001::beef"}},
       {},
       {},
       "192.168.3.3;192.168.3.4;2001::beef"},
      {"CR PacMyIpAddressExAllFail", kAll, {}, {}, {}, ""},
      {"CR PacMyIpAddressExAllFailHasLinkLocal",
       kAll,
       {{"fc00::", "fe80::1"}},
       {"127.0.0.1", "::1", "fe81::8881", "fe80::8899"},
       {},
       "fe81::8881"},
      {"CR PacMyIpAddressExAllFailHasLinkLocalFavorIPv4",
       kAll,
       {},
       {"127.0.0.1", "::1", "fe81::8881", "169.254.89.133"},
       {},
       "169.254.89.133"},
      {"CR PacMyIpAddressExAllFailOrLoopback", kAll, {}, {"127.0.0.1", "::1"}, {}, ""},
      // A Debian machine: the host name maps to 127.0.1.1, the default
      // route leaves from the machine's address.
      {"WP the default route beats the host name", kOne, {{"8.8.8.8", "192.0.2.2"}}, {"127.0.1.1"}, {}, "192.0.2.2"},
      {"WP the host name beats the private routes", kOne, {{"10.0.0.0", "10.9.9.9"}}, {"10.1.2.3"}, {}, "10.1.2.3"},
      // An address on a network without a route out, the host name on loopback.
      {"WP interfaces when nothing else answers", kOne, {}, {"127.0.1.1"}, {"fe80::1", "192.0.2.55"}, "192.0.2.55"},
      {"WP interfaces, every one", kAll, {}, {}, {"192.0.2.55", "2001:db8::55", "fe80::1"}, "192.0.2.55;2001:db8::55"},
      {"WP interfaces are not asked once a route answered",
       kOne,
       {{"8.8.8.8", "192.0.2.2"}},
       {},
       {"198.51.100.7"},
       "192.0.2.2"},
      {"WP an IPv4-mapped loopback address never counts", kOne, {}, {"::ffff:127.0.0.1", "0.0.0.0", "::"}, {}, ""},
  };
  for (const Row& row : rows) {
    // The expectations below are shared by all rows, so a failure needs the label to show which
    // row it came from.
    SCOPED_TRACE(row.source);
    // A new fake for each row keeps the routes of one row from answering in the next.
    FakeHostResolver machine;
    for (const auto& [destination, source] : row.routes) machine.SetRoute(destination, source);
    machine.SetInterfaces(row.interfaces);
    // Counts calls of the host name function: none when a public route has already answered, one
    // otherwise.
    int asked = 0;
    const std::vector<std::string> found = FindMyIpAddresses(machine, row.mode, [&] {
      ++asked;
      return row.hostName;
    });
    EXPECT_EQ(Joined(found), row.expected);
    EXPECT_LE(asked, 1);
  }
}

// Both public routes exist here, so the two modes differ only in when they stop. The same fake and
// the same counter serve both calls.
TEST(MyIpAddressTest, StopsAtTheFirstIPv4AddressButExAsksBothPublicRoutes) {
  FakeHostResolver machine;
  machine.SetRoute("8.8.8.8", "192.0.2.2");
  machine.SetRoute("2001:4860:4860::8888", "2001:db8::2");
  int asked = 0;
  auto hostName = [&] {
    ++asked;
    return std::vector<std::string>{"10.1.2.3"};
  };
  EXPECT_EQ(Joined(FindMyIpAddresses(machine, MyIpMode::kMyIpAddress, hostName)), "192.0.2.2");
  // The IPv4 source ends the search inside the first place, so the IPv6 destination is not asked
  // although it has a route. This has to be checked before the next call, which puts its own
  // questions to the same fake.
  EXPECT_EQ(machine.RouteQuestions(), std::vector<std::string>{"8.8.8.8"});
  // In this mode an IPv4 address does not stop the search within a place, so both sources are
  // collected, in the order the destinations are asked.
  EXPECT_EQ(Joined(FindMyIpAddresses(machine, MyIpMode::kMyIpAddressEx, hostName)), "192.0.2.2;2001:db8::2");
  EXPECT_EQ(asked, 0);  // the host name is never looked up when a route answered
}

}  // namespace
}  // namespace waypost::pac
