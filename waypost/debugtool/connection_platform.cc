// The system side of the connection test: POSIX sockets (IPv4 through
// getaddrinfo, which also takes a dotted address), gettimeofday and nanosleep.
#include "waypost/debugtool/connection_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "waypost/debugtool/tcp_message.h"

namespace waypost {
namespace {

// A connection that is neither made nor refused within this long fails, as
// the reads give up after about ten seconds; the system's own limit is over
// two minutes.
constexpr int kConnectTimeoutMs = 10000;

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class PosixSocketLayer final : public SocketLayer {
 public:
  // POSIX sockets need no start-up; writes use MSG_NOSIGNAL instead of
  // touching the host's SIGPIPE disposition.
  bool Startup() override { return true; }
  void Cleanup() override {}

  int OpenSocket() override {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) m_lastError = errno;
    return s;
  }

  bool Resolve(const char* host, uint32_t* address) override {
    if (host == nullptr || address == nullptr) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
        *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        ok = true;
        break;
      }
    }
    freeaddrinfo(found);
    return ok;
  }

  int Connect(int socket, uint32_t address, uint16_t port) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    // Non-blocking for the wait, so that it can be bounded; the caller puts
    // the socket into blocking mode afterwards.
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
      m_lastError = errno;
      return -1;
    }
    int error = 0;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      error = errno;
      if (error == EINPROGRESS || error == EINTR) error = WaitForConnection(socket);
    }
    (void)fcntl(socket, F_SETFL, flags);
    if (error != 0) {
      m_lastError = error;
      return -1;
    }
    return 0;
  }

  // The connection's outcome as an errno value (0: connected), waiting at
  // most kConnectTimeoutMs in all.
  static int WaitForConnection(int socket) {
    const long long deadline = NowMs() + kConnectTimeoutMs;
    for (;;) {
      const long long left = deadline - NowMs();
      if (left <= 0) return ETIMEDOUT;
      pollfd p{socket, POLLOUT, 0};
      const int n = poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return ETIMEDOUT;
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
      return error;
    }
  }

  int LastError() override { return m_lastError; }
  void Close(int socket) override {
    if (socket >= 0) close(socket);
  }

  int AddSocketDescriptor(int socket, int flags) override { return TCPMessage::addSocketDescriptor(socket, flags); }
  int SetSystemBuffers(int socket, int size) override { return TCPMessage::setSystemBuffers(socket, size); }
  void SetBlocking(int socket) override { TCPMessage::setBlocking(socket); }
  int WriteBytes(int socket, const unsigned char* data, unsigned int length, TCPStatusCallback* status) override {
    return TCPMessage::writeBytes(socket, data, length, status);
  }
  int PendingBytes(int socket, unsigned int* count) override { return TCPMessage::pendingBytes(socket, count); }
  int ReadBytes(int socket, unsigned char* buffer, unsigned int length, TCPStatusCallback* status) override {
    return TCPMessage::readBytes(socket, buffer, length, status);
  }
  int RemoveSocketDescriptor(int socket) override { return TCPMessage::removeSocketDescriptor(socket); }

 private:
  int m_lastError{0};
};

class RealClock final : public Clock {
 public:
  Stopwatch Now() override {
    timeval now{};
    gettimeofday(&now, nullptr);
    Stopwatch s;
    s.seconds = static_cast<int>(now.tv_sec);
    s.milliseconds = static_cast<int>(now.tv_usec / 1000);
    return s;
  }

  void Sleep(int milliseconds) override {
    if (milliseconds <= 0) return;
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

SocketLayer::~SocketLayer() = default;
Clock::~Clock() = default;

std::shared_ptr<SocketLayer> SystemSocketLayer() { return std::make_shared<PosixSocketLayer>(); }

std::shared_ptr<Clock> SystemClock() { return std::make_shared<RealClock>(); }

double SecondsBetween(const Stopwatch& start, const Stopwatch& now) {
  return (now.milliseconds - start.milliseconds) * 0.001 + (now.seconds - start.seconds);
}

}  // namespace waypost
