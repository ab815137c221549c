/*
 * Gathers candidate addresses from one place after another and reduces them to the answer for the
 * requested mode. Classify sorts each address text, and a single Search carries the state across
 * the places: what was seen, what counts, what is only link-local, and whether to stop.
 * FindMyIpAddresses feeds it one place at a time and calls EndOfPlace after each, so a later place
 * is asked only while Done is false. Result is read last, when nothing more will be added.
 */
#include "waypost/pac/my_ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "waypost/platform/host_resolver.h"

namespace waypost::pac {

namespace {

enum class AddressClass { kNone, kLoopback, kLinkLocal, kOther };

struct Classified {
  AddressClass kind = AddressClass::kNone;
  bool ipv4 = false;
};

// Unspecified and unreadable addresses are kNone: they never count.
Classified Classify(const std::string& text) {
  unsigned char b[16] = {};
  if (inet_pton(AF_INET, text.c_str(), b) == 1) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return {};
    if (b[0] == 127) return {AddressClass::kLoopback, true};
    if (b[0] == 169 && b[1] == 254) return {AddressClass::kLinkLocal, true};
    return {AddressClass::kOther, true};
  }
  if (inet_pton(AF_INET6, text.c_str(), b) != 1) return {};
  static const unsigned char kZero[16] = {};
  static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(b, kZero, 16) == 0) return {};
  if (std::memcmp(b, kZero, 15) == 0 && b[15] == 1) return {AddressClass::kLoopback, false};
  if (std::memcmp(b, kMappedPrefix, 12) == 0) {
    if (b[12] == 127) return {AddressClass::kLoopback, false};
    if (b[12] == 169 && b[13] == 254) return {AddressClass::kLinkLocal, false};
  }
  // The mask keeps the top two bits of the second byte, which makes the prefix ten bits long:
  // fe89:: matches (0x89 & 0xc0 is 0x80), fec0:: does not.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return {AddressClass::kLinkLocal, false};
  return {AddressClass::kOther, false};
}

class Search {
 public:
  explicit Search(MyIpMode mode) : m_mode(mode) {}

  bool Done() const { return m_done; }

  void Add(const std::string& address) {
    if (m_done) return;
    const Classified c = Classify(address);
    if (c.kind == AddressClass::kNone || c.kind == AddressClass::kLoopback) return;
    // Compared as text against all earlier places too, link-local addresses included.
    if (std::find(m_seen.begin(), m_seen.end(), address) != m_seen.end()) return;
    m_seen.push_back(address);
    if (c.kind == AddressClass::kLinkLocal) {
      m_linkLocal.push_back(address);
      return;
    }
    m_found.push_back(address);
    // myIpAddress prefers IPv4: an IPv6 address alone does not end it.
    if (m_mode == MyIpMode::kMyIpAddress && c.ipv4) m_done = true;
  }

  // At the end of each place: anything found ends the search.
  void EndOfPlace() {
    // Link-local addresses alone leave the search running, and m_linkLocal keeps growing from
    // place to place.
    if (!m_found.empty()) m_done = true;
  }

  std::vector<std::string> Result() const {
    // These all come from one place, because EndOfPlace stops the search after the first that
    // fills m_found.
    if (m_mode == MyIpMode::kMyIpAddressEx && !m_found.empty()) return m_found;
    if (!m_found.empty()) return FirstFavouringIPv4(m_found);
    // One link-local address at most, as Chromium answers both calls.
    return FirstFavouringIPv4(m_linkLocal);
  }

 private:
  static std::vector<std::string> FirstFavouringIPv4(const std::vector<std::string>& list) {
    for (const std::string& address : list) {
      if (Classify(address).ipv4) return {address};
    }
    if (list.empty()) return {};
    return {list.front()};
  }

  MyIpMode m_mode;
  bool m_done{false};
  std::vector<std::string> m_seen;
  std::vector<std::string> m_found;
  std::vector<std::string> m_linkLocal;
};

const char* const kPublicDestinations[] = {"8.8.8.8", "2001:4860:4860::8888"};
const char* const kPrivateDestinations[] = {"10.0.0.0", "172.16.0.0", "192.168.0.0", "fc00::"};

void AddRoutes(Search& search, HostResolver& machine, const char* const* destinations, size_t count) {
  for (size_t i = 0; i < count && !search.Done(); ++i) {
    if (std::optional<std::string> source = machine.RouteSource(destinations[i])) search.Add(*source);
  }
  search.EndOfPlace();
}

}  // namespace

std::vector<std::string> FindMyIpAddresses(HostResolver& machine, MyIpMode mode,
                                           const HostNameAddresses& hostNameAddresses) {
  Search search(mode);
  AddRoutes(search, machine, kPublicDestinations, std::size(kPublicDestinations));
  // An empty function skips this place; calling it would throw std::bad_function_call.
  if (!search.Done() && hostNameAddresses) {
    for (const std::string& address : hostNameAddresses()) search.Add(address);
    search.EndOfPlace();
  }
  if (!search.Done()) AddRoutes(search, machine, kPrivateDestinations, std::size(kPrivateDestinations));
  if (!search.Done()) {
    for (const std::string& address : machine.InterfaceAddresses()) search.Add(address);
    search.EndOfPlace();
  }
  return search.Result();
}

}  // namespace waypost::pac
