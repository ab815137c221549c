// Noticing that the machine moved to another network, without a thread.
//
// A detector asks at each lookup. The kernel's address and route events are
// read from a netlink socket without blocking (one recv that usually finds
// nothing); GLib's GNetworkMonitor would need a main loop the host may not
// run, and the library no longer links GLib. Events carry no time, so the
// age of what a lookup finds is only known to lie between the previous
// lookup and this one:
//
//   previous look   events now   what the detector does
//   < 2 s ago       yes          waits: drops its state 2 s after the last events
//   >= 2 s ago      yes          drops its state now (they may be old)
//   any             no           drops it if events seen >= 2 s ago are pending
//
// "Its state" is what a move invalidates: the kept script, WPAD's memory and
// the failed proxies. Chromium waits the same 2 s after the last change
// before it decides again.
#ifndef WAYPOST_PLATFORM_NETWORK_CHANGES_H_
#define WAYPOST_PLATFORM_NETWORK_CHANGES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace waypost {

inline constexpr int64_t kNetworkSettleMs = 2000;

// A source of "something changed" events.
class NetworkEvents {
 public:
  virtual ~NetworkEvents() = default;
  // Takes every event waiting; true when any was an address or route change
  // (or events were lost, which counts as one). Never blocks.
  virtual bool Drain() = 0;
};

// The kernel's events (rtnetlink: IPv4 and IPv6 addresses and routes; IPv6
// link-local and tentative addresses, the local table and routes to
// link-local or multicast ranges left out, as they change nothing a host
// reaches). Null,
// with the reason in `why`, when the socket cannot be opened; the caller then
// notices no change.
std::unique_ptr<NetworkEvents> OpenNetlinkEvents(std::string& why);

// The table above, as a state machine on a caller's clock (milliseconds).
class NetworkChangeDebounce {
 public:
  // Called at each lookup with whether Drain found events; true when the
  // state should be dropped now.
  [[nodiscard]] bool Update(bool events, int64_t nowMs);
  // Whether events wait for their 2 s.
  [[nodiscard]] bool Pending() const { return m_pending_since.has_value(); }

 private:
  std::optional<int64_t> m_last_look;
  std::optional<int64_t> m_pending_since;
};

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_NETWORK_CHANGES_H_
