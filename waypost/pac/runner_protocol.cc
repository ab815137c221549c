// Frame layout and whole-frame socket I/O for the script runner; see
// runner_protocol.h.
#include "waypost/pac/runner_protocol.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

namespace waypost::pac::runner {
namespace {

// Builds, sends, receives and takes apart length-prefixed frames. FrameWriter gathers fields
// behind four reserved bytes, and Bytes() fills in the length before SendFrame writes the whole.
// On the other side ReceiveFrame reads and checks the length, then reads the body that a
// FrameReader walks field by field. One absolute deadline spans both reads.
void PutNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint32_t GetNumber(const char* p) {
  uint32_t value = 0;
  // The cast through unsigned char matters where char is signed: a byte of 0x80 would otherwise
  // sign-extend and set all the higher bits.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return value;
}

// Waits until `fd` can be read; false once the deadline passed.
bool WaitReadable(int fd, int64_t deadline_ns) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline_ns != 0) {
      const int64_t left = deadline_ns - SteadyNowNs();
      if (left <= 0) return false;
      // Rounds up, so 400,000 ns left waits 1 ms; a timeout of 0 would make the loop spin until
      // the deadline.
      timeout_ms = static_cast<int>(left / 1'000'000 + 1);
    }
    struct pollfd p = {fd, POLLIN, 0};
    const int n = poll(&p, 1, timeout_ms);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read reports the error
  }
}

Received ReadExactly(int fd, char* out, size_t size, int64_t deadline_ns) {
  size_t got = 0;
  while (got < size) {
    if (!WaitReadable(fd, deadline_ns)) return Received::kTimedOut;
    const ssize_t n = recv(fd, out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed its end, even if part of the frame had already arrived.
    return Received::kClosed;
  }
  return Received::kFrame;
}

}  // namespace

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FrameWriter::FrameWriter(Frame type) {
  m_bytes.assign(4, '\0');
  m_bytes.push_back(static_cast<char>(type));
}

FrameWriter& FrameWriter::Number(uint32_t value) {
  PutNumber(m_bytes, value);
  return *this;
}

FrameWriter& FrameWriter::Text(std::string_view text) {
  PutNumber(m_bytes, static_cast<uint32_t>(text.size()));
  m_bytes.append(text.data(), text.size());
  return *this;
}

const std::string& FrameWriter::Bytes() {
  std::string length;
  // The length leaves out its own four bytes: a type and one number make 9 bytes and a length of
  // 5.
  PutNumber(length, static_cast<uint32_t>(m_bytes.size() - 4));
  m_bytes.replace(0, 4, length);
  return m_bytes;
}

bool FrameReader::Type(Frame& type) {
  if (m_at + 1 > m_body.size()) return false;
  type = static_cast<Frame>(static_cast<unsigned char>(m_body[m_at++]));
  return true;
}

bool FrameReader::Number(uint32_t& value) {
  // m_at never passes the body's size, so this subtraction cannot wrap.
  if (m_body.size() - m_at < 4) return false;
  value = GetNumber(m_body.data() + m_at);
  m_at += 4;
  return true;
}

bool FrameReader::Text(std::string& text) {
  uint32_t size = 0;
  // Number() runs first and moves m_at, so the rest is measured after the length field. A failed
  // bounds check leaves m_at there.
  if (!Number(size) || m_body.size() - m_at < size) return false;
  text.assign(m_body.data() + m_at, size);
  m_at += size;
  return true;
}

bool SendFrame(int fd, const std::string& frame) {
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

Received ReceiveFrame(int fd, std::string& body, int64_t deadline_ns) {
  char length[4];
  const Received head = ReadExactly(fd, length, sizeof length, deadline_ns);
  if (head != Received::kFrame) return head;
  const uint32_t size = GetNumber(length);
  // Checked before the resize, so a bad length cannot force a huge allocation. Its body stays
  // unread, leaving the stream out of step.
  if (size == 0 || size > kMaxFrameBytes) return Received::kMalformed;
  body.resize(size);
  return ReadExactly(fd, body.data(), size, deadline_ns);
}

}  // namespace waypost::pac::runner
