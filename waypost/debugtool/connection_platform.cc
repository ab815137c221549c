// The system side of the connection test: POSIX sockets (IPv4 through
// getaddrinfo, which also takes a dotted address), gettimeofday and nanosleep.
#include "waypost/debugtool/connection_platform.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "waypost/debugtool/tcp_message.h"

namespace waypost {
namespace {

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
    int r;
    do {
      r = connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      m_lastError = errno;
      return -1;
    }
    return 0;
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
