// rtnetlink read without blocking, and the 2 s wait after a change.
#include "waypost/platform/network_changes.h"

#include <errno.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace waypost {

namespace {

// A bounded drain: a flood of events must not hold a lookup.
constexpr int kMaxReadsPerDrain = 64;

// An IPv6 address in the link-local (fe80::/10) or multicast (ff00::/8)
// range: reachable only on the link, never the way to a script or a proxy.
bool IsLinkOnly(const unsigned char* address) {
  return address[0] == 0xff || (address[0] == 0xfe && (address[1] & 0xc0) == 0x80);
}

// Whether an address message changes what the machine can reach: not an
// IPv6 link-local address (they come and go with every link, and their
// duplicate address detection ends with a message of its own seconds after
// the link came up), nor an address still tentative.
bool AddressMatters(const nlmsghdr* message) {
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return false;
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
  if (info->ifa_family == AF_INET6 && info->ifa_scope == RT_SCOPE_LINK) return false;
  uint32_t flags = info->ifa_flags;
  int left = static_cast<int>(IFA_PAYLOAD(message));
  for (const rtattr* a = IFA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&flags, RTA_DATA(a), sizeof flags);
  }
  return (flags & IFA_F_TENTATIVE) == 0;
}

// Whether a route message changes where traffic goes: not the local table
// (it mirrors the addresses, counted already), not a route to IPv6
// link-local or multicast ranges, not a cached clone.
bool RouteMatters(const nlmsghdr* message) {
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
  const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(message));
  if (info->rtm_table == RT_TABLE_LOCAL || (info->rtm_flags & RTM_F_CLONED) != 0) return false;
  if (info->rtm_family != AF_INET6) return true;
  int left = static_cast<int>(RTM_PAYLOAD(message));
  for (const rtattr* a = RTM_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    if (a->rta_type == RTA_DST && RTA_PAYLOAD(a) >= 16 && IsLinkOnly(static_cast<const unsigned char*>(RTA_DATA(a)))) {
      return false;
    }
  }
  return true;
}

bool Matters(const nlmsghdr* message) {
  switch (message->nlmsg_type) {
    case RTM_NEWADDR:
    case RTM_DELADDR:
      return AddressMatters(message);
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
      return RouteMatters(message);
    default:
      return false;
  }
}

class NetlinkEvents final : public NetworkEvents {
 public:
  explicit NetlinkEvents(int fd) : m_fd(fd) {}
  ~NetlinkEvents() override { close(m_fd); }
  NetlinkEvents(const NetlinkEvents&) = delete;
  NetlinkEvents& operator=(const NetlinkEvents&) = delete;

  bool Drain() override {
    bool changed = false;
    alignas(nlmsghdr) char buffer[16384];
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        // The queue overflowed: events were lost, so assume a change.
        if (errno == ENOBUFS) changed = true;
        break;
      }
      if (n == 0) break;
      size_t left = static_cast<size_t>(n);
      for (const nlmsghdr* message = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(message, left);
           message = NLMSG_NEXT(message, left)) {
        if (Matters(message)) changed = true;
      }
    }
    // More than the bound waited: the rest counts as a change too.
    return changed;
  }

 private:
  int m_fd;
};

}  // namespace

std::unique_ptr<NetworkEvents> OpenNetlinkEvents(std::string& why) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    why = std::string("cannot open a netlink socket: ") + std::strerror(errno);
    return nullptr;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    why = std::string("cannot listen to address changes: ") + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<NetlinkEvents>(fd);
}

bool NetworkChangeDebounce::Update(bool events, int64_t nowMs) {
  const std::optional<int64_t> previous = m_last_look;
  m_last_look = nowMs;
  if (events) {
    if (previous && nowMs - *previous >= kNetworkSettleMs) {
      // They may have happened long ago: a lookup must not answer for the
      // old network. Later events of the same move wait as usual.
      m_pending_since.reset();
      return true;
    }
    m_pending_since = nowMs;
    return false;
  }
  if (m_pending_since && nowMs - *m_pending_since >= kNetworkSettleMs) {
    m_pending_since.reset();
    return true;
  }
  return false;
}

}  // namespace waypost
