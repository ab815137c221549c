// POSIX implementation of TCPMessage. Blocking calls loop over partial
// transfers and EINTR, so callers see all-or-nothing results.
#include "waypost/debugtool/tcp_message.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace {

// The library's set of sockets. Guarded because the functions are static and
// a host may use them from several threads.
std::mutex& SetMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<int>& Sockets() {
  static std::set<int> sockets;
  return sockets;
}

}  // namespace

TCPStatusCallback::~TCPStatusCallback() = default;

int TCPMessage::addSocketDescriptor(int socket, int /*flags*/) {
  std::lock_guard<std::mutex> lock(SetMutex());
  Sockets().insert(socket);
  return static_cast<int>(Sockets().size());
}

int TCPMessage::removeSocketDescriptor(int socket) {
  std::lock_guard<std::mutex> lock(SetMutex());
  return Sockets().erase(socket) > 0 ? 1 : 0;
}

int TCPMessage::setSystemBuffers(int socket, int size) {
  if (size <= 0) return 1;
  const bool ok = setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0 &&
                  setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0;
  return ok ? 1 : 0;
}

void TCPMessage::setBlocking(int socket) {
  const int flags = fcntl(socket, F_GETFL, 0);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
}

int TCPMessage::writeBytes(int socket, const unsigned char* data, unsigned int length, TCPStatusCallback* status) {
  if (data == nullptr && length > 0) return 0;
  unsigned int done = 0;
  while (done < length) {
    const ssize_t n = send(socket, data + done, length - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) return 0;
    done += static_cast<unsigned int>(n);
    if (status != nullptr) status->Progress(done, length);
  }
  return 1;
}

int TCPMessage::pendingBytes(int socket, unsigned int* count) {
  if (count == nullptr) return 0;
  int available = 0;
  if (ioctl(socket, FIONREAD, &available) != 0 || available < 0) return 0;
  *count = static_cast<unsigned int>(available);
  return 1;
}

int TCPMessage::readBytes(int socket, unsigned char* buffer, unsigned int length, TCPStatusCallback* status) {
  if (buffer == nullptr && length > 0) return 0;
  unsigned int done = 0;
  while (done < length) {
    const ssize_t n = recv(socket, buffer + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) return 0;  // the peer closed before all bytes came
    done += static_cast<unsigned int>(n);
    if (status != nullptr) status->Progress(done, length);
  }
  return 1;
}
