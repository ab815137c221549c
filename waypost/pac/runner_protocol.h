// The frames the library and its script runner process (runner_main.cc)
// exchange over their socketpair. Internal to pac/; no engine type.
//
// A frame is a 4-byte little-endian length, then that many bytes: a type
// byte and its fields, each a 4-byte little-endian number or a text (its
// length, then its bytes). Who sends what:
//
//   library -> runner                       runner -> library
//   kStart   id handle prelude pac bytes chunk  kStarted  id status retiring message
//   kCall    id handle url host             kAnswered id ok retiring answer
//   kRelease handle                         (no answer)
//   during a start or call, the runner may send:
//                                           kMessage  kind level text  (an error or an alert)
//                                           kSetting  id name          (answered by kSettingValue)
//   kSettingValue id present value
//   and at any time, from its lookup threads:
//                                           kResolve  id handle mode name
//   kResolved id count address...
//
// `retiring` says that the runner ends after this answer (it holds too much
// memory); the library starts another one for the next request.
#ifndef WAYPOST_PAC_RUNNER_PROTOCOL_H_
#define WAYPOST_PAC_RUNNER_PROTOCOL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace waypost::pac::runner {

enum class Frame : uint8_t {
  kStart = 1,
  kCall = 2,
  kRelease = 3,
  kStarted = 4,
  kAnswered = 5,
  kMessage = 6,
  kSetting = 7,
  kSettingValue = 8,
  kResolve = 9,
  kResolved = 10,
};

enum class MessageKind : uint32_t { kError = 0, kAlert = 1 };
enum class ResolveMode : uint32_t {
  kIPv4 = 0,
  kAll = 1,
  kLocalHostName = 2,
  kRouteSource = 3,         // the name is the destination
  kInterfaceAddresses = 4,  // no name
};

// The socket the runner finds its library on.
constexpr int kRunnerSocketFd = 3;
// No frame is larger: the largest answer a script can make is a 32 MB string.
constexpr uint32_t kMaxFrameBytes = (32u << 20) + 4096;

// Builds one frame.
class FrameWriter {
 public:
  explicit FrameWriter(Frame type);
  FrameWriter& Number(uint32_t value);
  FrameWriter& Text(std::string_view text);
  // The whole frame, length first.
  const std::string& Bytes();

 private:
  std::string m_bytes;
};

// Reads the fields of one frame's body (type byte first); every read checks
// the bounds and fails once past them.
class FrameReader {
 public:
  explicit FrameReader(std::string_view body) : m_body(body) {}
  [[nodiscard]] bool Type(Frame& type);
  [[nodiscard]] bool Number(uint32_t& value);
  [[nodiscard]] bool Text(std::string& text);

 private:
  std::string_view m_body;
  size_t m_at = 0;
};

// Sends a whole frame; false when the peer is gone. Never raises SIGPIPE.
[[nodiscard]] bool SendFrame(int fd, const std::string& frame);

enum class Received { kFrame, kClosed, kTimedOut, kMalformed };
// Reads one frame's body into `body`. With `deadline_ns` (steady clock; 0
// waits for ever) it gives up with kTimedOut once that time passes.
[[nodiscard]] Received ReceiveFrame(int fd, std::string& body, int64_t deadline_ns);

// The steady clock in nanoseconds, as the deadlines above use it.
int64_t SteadyNowNs();

}  // namespace waypost::pac::runner

#endif  // WAYPOST_PAC_RUNNER_PROTOCOL_H_
