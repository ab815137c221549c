// What the connection test needs of the system: sockets and time. The test
// calls them through these interfaces so that headless tests can script a
// server's answers and run the 10.2 second read loop without waiting.
#ifndef WAYPOST_DEBUGTOOL_CONNECTION_PLATFORM_H_
#define WAYPOST_DEBUGTOOL_CONNECTION_PLATFORM_H_

#include <cstdint>
#include <memory>

#include "waypost/core/detector.h"
#include "waypost/export.h"

class TCPStatusCallback;

namespace waypost {

// The socket calls of the test, in the order it makes them: Startup once per
// dialog; OpenSocket, Resolve, Connect, the TCPMessage calls, Close per test;
// Cleanup once. The system implementation forwards to POSIX and TCPMessage.
class WAYPOST_EXPORT SocketLayer {
 public:
  virtual ~SocketLayer();

  // Prepares the layer; false when networking is unavailable.
  virtual bool Startup() = 0;
  virtual void Cleanup() = 0;

  // An IPv4 TCP socket, or -1.
  virtual int OpenSocket() = 0;
  // The first IPv4 address of `host` (a name or a dotted address), in network
  // byte order; false when it does not resolve.
  virtual bool Resolve(const char* host, uint32_t* address) = 0;
  // 0 on success, -1 on failure (then LastError tells why). The system's
  // gives up after 10 seconds (ETIMEDOUT), as the reads do.
  virtual int Connect(int socket, uint32_t address, uint16_t port) = 0;
  // The error code of the last failed call (errno).
  virtual int LastError() = 0;
  virtual void Close(int socket) = 0;

  // TCPMessage's functions; see tcp_message.h.
  virtual int AddSocketDescriptor(int socket, int flags) = 0;
  virtual int SetSystemBuffers(int socket, int size) = 0;
  virtual void SetBlocking(int socket) = 0;
  virtual int WriteBytes(int socket, const unsigned char* data, unsigned int length, TCPStatusCallback* status) = 0;
  virtual int PendingBytes(int socket, unsigned int* count) = 0;
  virtual int ReadBytes(int socket, unsigned char* buffer, unsigned int length, TCPStatusCallback* status) = 0;
  virtual int RemoveSocketDescriptor(int socket) = 0;
};

// The real sockets.
std::shared_ptr<SocketLayer> WAYPOST_EXPORT SystemSocketLayer();

// Wall-clock time and sleeping, for the read loop's pauses and its limit.
class WAYPOST_EXPORT Clock {
 public:
  virtual ~Clock();
  // The current time, as whole seconds and the millisecond part.
  virtual Stopwatch Now() = 0;
  virtual void Sleep(int milliseconds) = 0;
};

// The real clock.
std::shared_ptr<Clock> WAYPOST_EXPORT SystemClock();

// Seconds from `start` to `now`, computed as the stopwatch does:
// (ms now - ms start) * 0.001 + (s now - s start). 10 s 900 ms to 12 s 150 ms
// is 1.25.
double WAYPOST_EXPORT SecondsBetween(const Stopwatch& start, const Stopwatch& now);

}  // namespace waypost

#endif  // WAYPOST_DEBUGTOOL_CONNECTION_PLATFORM_H_
