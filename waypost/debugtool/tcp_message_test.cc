// TCPMessage over a real loopback TCP connection.
#include "waypost/debugtool/tcp_message.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace {

// A connected pair of loopback TCP sockets.
class LoopbackPair : public ::testing::Test {
 protected:
  void SetUp() override {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(client, 0);
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);  // in progress
    server = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(server, 0);
    pollfd p{client, POLLOUT, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }
  void TearDown() override {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
  }
  // Waits (bounded) until `n` bytes are readable on the client.
  unsigned int WaitForPending(unsigned int n) {
    unsigned int count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (TCPMessage::pendingBytes(client, &count) != 0 && count >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return count;
  }
  int client{-1};
  int server{-1};
};

TEST_F(LoopbackPair, PendingThenExactRead) {
  TCPMessage::setBlocking(client);
  EXPECT_EQ(fcntl(client, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(TCPMessage::setSystemBuffers(client, -1), 0);  // no size: nothing to set

  unsigned int count = 99;
  EXPECT_NE(TCPMessage::pendingBytes(client, &count), 0);
  EXPECT_EQ(count, 0u);

  const std::string sent = "HTTP/1.0 200 OK\r\n\r\nbody";
  ASSERT_EQ(write(server, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ASSERT_EQ(WaitForPending(static_cast<unsigned int>(sent.size())), sent.size());
  std::string got(sent.size(), '\0');
  ASSERT_NE(TCPMessage::readBytes(client, reinterpret_cast<unsigned char*>(got.data()),
                                  static_cast<unsigned int>(got.size()), nullptr),
            0);
  EXPECT_EQ(got, sent);

  // After the peer closes, nothing is pending and a read for more fails
  // instead of waiting.
  close(server);
  server = -1;
  EXPECT_NE(TCPMessage::pendingBytes(client, &count), 0);
  EXPECT_EQ(count, 0u);
  unsigned char byte = 0;
  EXPECT_EQ(TCPMessage::readBytes(client, &byte, 1, nullptr), 0);
}

TEST_F(LoopbackPair, WriteDeliversEverythingAndReportsProgress) {
  TCPMessage::setBlocking(client);
  struct Recorder : TCPStatusCallback {
    void Progress(unsigned int done, unsigned int total) override {
      last = done;
      this->total = total;
    }
    unsigned int last{0};
    unsigned int total{0};
  } recorder;
  // More than the socket buffers hold, so the writes are partial while a
  // reader drains the other end.
  const std::string big(4 << 20, 'w');
  std::string received;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = read(server, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  EXPECT_NE(TCPMessage::writeBytes(client, reinterpret_cast<const unsigned char*>(big.data()),
                                   static_cast<unsigned int>(big.size()), &recorder),
            0);
  shutdown(client, SHUT_WR);
  reader.join();
  EXPECT_EQ(received.size(), big.size());
  EXPECT_EQ(recorder.last, big.size());
  EXPECT_EQ(recorder.total, big.size());
}

TEST_F(LoopbackPair, WriteToAClosedPeerFailsWithoutSignal) {
  TCPMessage::setBlocking(client);
  close(server);
  server = -1;
  const std::string chunk(65536, 'x');
  int ok = 1;
  // The first write may still be accepted; a later one meets the reset.
  for (int i = 0; i < 100 && ok != 0; ++i) {
    ok = TCPMessage::writeBytes(client, reinterpret_cast<const unsigned char*>(chunk.data()),
                                static_cast<unsigned int>(chunk.size()), nullptr);
  }
  EXPECT_EQ(ok, 0);  // and the process is still here: no SIGPIPE
}

TEST(TCPMessageTest, SocketSetAndBadDescriptors) {
  EXPECT_EQ(TCPMessage::removeSocketDescriptor(424242), 0);
  const int before = TCPMessage::addSocketDescriptor(424242, 0);
  EXPECT_EQ(TCPMessage::addSocketDescriptor(424242, 0), before);  // a set: no duplicate
  EXPECT_EQ(TCPMessage::removeSocketDescriptor(424242), 1);
  EXPECT_EQ(TCPMessage::removeSocketDescriptor(424242), 0);

  unsigned int count = 17;
  EXPECT_EQ(TCPMessage::pendingBytes(-1, &count), 0);
  EXPECT_EQ(count, 17u);  // left as it was
  EXPECT_EQ(TCPMessage::pendingBytes(0, nullptr), 0);
  unsigned char byte = 0;
  EXPECT_EQ(TCPMessage::readBytes(-1, &byte, 1, nullptr), 0);
  EXPECT_EQ(TCPMessage::writeBytes(-1, &byte, 1, nullptr), 0);
}

// A positive size reaches both of the socket's buffers (Linux keeps twice
// what it is given); a socket that is no socket fails. The size is one no
// buffer has by default, so a call that sets nothing cannot pass.
TEST_F(LoopbackPair, SystemBuffersAreSetOrTheFailureSaid) {
  constexpr int kSize = 5000;
  const auto buffers = [](int socket) {
    int sent = 0;
    int received = 0;
    socklen_t size = sizeof sent;
    EXPECT_EQ(getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sent, &size), 0);
    size = sizeof received;
    EXPECT_EQ(getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &received, &size), 0);
    return std::make_pair(sent, received);
  };
  const auto before = buffers(client);
  ASSERT_NE(before.first, 2 * kSize);
  ASSERT_NE(before.second, 2 * kSize);

  EXPECT_NE(TCPMessage::setSystemBuffers(client, kSize), 0);
  EXPECT_EQ(buffers(client), std::make_pair(2 * kSize, 2 * kSize));
  EXPECT_EQ(TCPMessage::setSystemBuffers(-1, kSize), 0);
}

}  // namespace
