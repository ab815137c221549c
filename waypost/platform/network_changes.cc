// rtnetlink read without blocking, and the 2 s wait after a change.
#include "waypost/platform/network_changes.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace waypost {

namespace {

// A bounded drain: a flood of events must not hold a lookup.
constexpr int kMaxReadsPerDrain = 64;

bool IsAddressOrRoute(uint16_t type) {
  switch (type) {
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
      return true;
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
        if (IsAddressOrRoute(message->nlmsg_type)) changed = true;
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
