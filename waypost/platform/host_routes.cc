// This machine's own addresses, read from the kernel: the source address of
// the route to a destination (rtnetlink RTM_GETROUTE, the question
// "ip route get" asks) and the addresses of the interfaces (getifaddrs).
// Neither sends a packet or looks a name up; a netlink answer that does not
// come within kReplyWaitMs counts as no route.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "waypost/platform/host_resolver.h"

namespace waypost {

namespace {

constexpr int kReplyWaitMs = 200;

// Closes the socket on every way out.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd{-1};
};

std::optional<std::string> AddressText(int family, const void* bytes) {
  char text[INET6_ADDRSTRLEN] = "";
  if (inet_ntop(family, bytes, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<std::string> SystemHostResolver::RouteSource(const std::string& destination) {
  unsigned char address[16] = {};
  int family = AF_INET;
  size_t length = 4;
  if (inet_pton(AF_INET, destination.c_str(), address) != 1) {
    if (inet_pton(AF_INET6, destination.c_str(), address) != 1) return std::nullopt;
    family = AF_INET6;
    length = 16;
  }
  Fd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.get() < 0) return std::nullopt;
  timeval wait{0, kReplyWaitMs * 1000};
  (void)setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  struct {
    nlmsghdr header;
    rtmsg route;
    alignas(NLMSG_ALIGNTO) unsigned char attributes[RTA_SPACE(16)];
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = static_cast<unsigned char>(family);
  request.route.rtm_dst_len = static_cast<unsigned char>(length * 8);
  auto* attribute = reinterpret_cast<rtattr*>(request.attributes);
  attribute->rta_type = RTA_DST;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
  std::memcpy(RTA_DATA(attribute), address, length);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) unsigned char reply[8192];
  const ssize_t received = recv(fd.get(), reply, sizeof reply, 0);
  if (received <= 0) return std::nullopt;
  // One answer to one question: the first message is the whole of it.
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  if (static_cast<size_t>(received) < sizeof(nlmsghdr) || header->nlmsg_len > static_cast<size_t>(received)) {
    return std::nullopt;
  }
  // An error (no route: ENETUNREACH) or anything else: no source.
  if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return std::nullopt;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  // Unreachable, blackhole and prohibit routes lead nowhere.
  if (route->rtm_type != RTN_UNICAST && route->rtm_type != RTN_LOCAL) return std::nullopt;
  int attributesLeft = static_cast<int>(RTM_PAYLOAD(header));
  for (const auto* a = RTM_RTA(route); RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
    if (a->rta_type == RTA_PREFSRC && RTA_PAYLOAD(a) == length) return AddressText(family, RTA_DATA(a));
  }
  return std::nullopt;
}

std::vector<std::string> SystemHostResolver::InterfaceAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    std::optional<std::string> text;
    if (i->ifa_addr->sa_family == AF_INET) {
      text = AddressText(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      text = AddressText(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr);
    }
    if (text) out.push_back(*text);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace waypost
