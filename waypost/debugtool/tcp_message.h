// TCPMessage: the small socket library the connection test talks through.
// Static functions over POSIX sockets, so the test's calls read as they do
// against the maker's library. Every call takes a connected TCP socket.
//
//   TCPMessage::addSocketDescriptor(s, 0);
//   TCPMessage::setBlocking(s);
//   TCPMessage::writeBytes(s, request, length, nullptr);   // all or nothing
//   unsigned int n = 0;
//   if (TCPMessage::pendingBytes(s, &n) && n > 0) TCPMessage::readBytes(s, buf, n, nullptr);
#ifndef WAYPOST_DEBUGTOOL_TCP_MESSAGE_H_
#define WAYPOST_DEBUGTOOL_TCP_MESSAGE_H_

#include "waypost/export.h"

// Progress of a long transfer. The connection test passes null.
class WAYPOST_EXPORT TCPStatusCallback {
 public:
  virtual ~TCPStatusCallback();
  // Called after each partial transfer: `done` of `total` bytes so far.
  virtual void Progress(unsigned int done, unsigned int total) = 0;
};

class WAYPOST_EXPORT TCPMessage {
 public:
  // Adds the socket to the library's set of sockets. Returns the number of
  // sockets in the set; `flags` is reserved (0).
  static int addSocketDescriptor(int socket, int flags);
  // Takes the socket out of the set; 1 when it was in it, else 0. Safe for a
  // socket that was never added.
  static int removeSocketDescriptor(int socket);
  // Sets the kernel's send and receive buffer sizes; a size <= 0 keeps the
  // system's defaults. Nonzero on success.
  static int setSystemBuffers(int socket, int size);
  // Clears O_NONBLOCK: later reads and writes return only when done.
  static void setBlocking(int socket);
  // Writes all `length` bytes (no SIGPIPE on a closed peer). Nonzero when
  // every byte was written, 0 on failure.
  static int writeBytes(int socket, const unsigned char* data, unsigned int length, TCPStatusCallback* status);
  // The number of bytes that can be read now (FIONREAD); 0 at the end of the
  // stream. Nonzero on success; 0 on failure, leaving `*count` as it was.
  static int pendingBytes(int socket, unsigned int* count);
  // Reads exactly `length` bytes into `buffer`. Nonzero on success; 0 when the
  // stream ends or fails first.
  static int readBytes(int socket, unsigned char* buffer, unsigned int length, TCPStatusCallback* status);
};

#endif  // WAYPOST_DEBUGTOOL_TCP_MESSAGE_H_
