// A small HTTP server on 127.0.0.1 for tests and the soak program: serves the
// files below a folder to GET requests, one connection at a time. The port is
// chosen by the system; every wait is bounded.
//
//   LoopbackHttpServer server(dir);
//   std::string url = server.Url("/proxy.pac");   // http://127.0.0.1:PORT/proxy.pac
//   server.Requests();                            // {"/proxy.pac"} once fetched
//
// A long run (a million fetches) turns off the path record, so that memory
// stays flat, and waits for each client to close first, so that no
// connection stays in TIME_WAIT on the server's side:
//
//   LoopbackHttpServer::Options quiet;
//   quiet.record_paths = false;
//   quiet.wait_for_client_close = true;
//   LoopbackHttpServer server(dir, quiet);
#ifndef WAYPOST_TESTING_LOOPBACK_HTTP_SERVER_H_
#define WAYPOST_TESTING_LOOPBACK_HTTP_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace waypost::testing {

class LoopbackHttpServer {
 public:
  struct Options {
    // Keep every request's path for Requests().
    bool record_paths = true;
    // After the answer, read until the client closes (or resets) before
    // closing: the client, not the server, then holds any TIME_WAIT.
    bool wait_for_client_close = false;
  };

  explicit LoopbackHttpServer(std::string root) : LoopbackHttpServer(std::move(root), Options()) {}
  LoopbackHttpServer(std::string root, Options options) : m_root(std::move(root)), m_options(options) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
  }

  ~LoopbackHttpServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) close(m_listener);
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // 0 when the server could not start.
  int port() const { return m_port; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // `path` starts with '/'.
  std::string Url(const std::string& path) const { return Base() + path; }

  // The request paths served so far, in order (empty without record_paths).
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  // Connections answered and closed so far.
  long long RequestCount() const { return m_answered.load(); }

  // Waits until the server holds no accepted connection (its side closed),
  // at most `timeoutMs`; false when one is still open then. A count of the
  // process's descriptors taken after this sees only the client's own.
  bool WaitUntilIdle(int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_open.load() != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  static constexpr int kIoTimeoutMs = 5000;
  static constexpr size_t kMaxRequestBytes = 65536;

  void Run() {
    while (!m_stop) {
      pollfd waiting{m_listener, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      ++m_open;
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        --m_open;
        continue;
      }
      // A client that stops reading must not hold the server for ever.
      const timeval sendLimit{kIoTimeoutMs / 1000, 0};
      setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
      if (Serve(client) && m_options.wait_for_client_close) DrainUntilClosed(client);
      close(client);
      --m_open;
      ++m_answered;
    }
  }

  // Waits for readable data, at most kIoTimeoutMs.
  static bool Readable(int client) {
    pollfd readable{client, POLLIN, 0};
    return poll(&readable, 1, kIoTimeoutMs) > 0;
  }

  static void DrainUntilClosed(int client) {
    char rest[256];
    while (Readable(client) && recv(client, rest, sizeof rest, 0) > 0) {
    }
  }

  // Answers one request; false when the client went away first.
  bool Serve(int client) {
    // Read the whole request head (bounded in size and time) before answering.
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
      if (!Readable(client)) return false;
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream head(request);
    std::string method;
    std::string path;
    head >> method >> path;
    if (m_options.record_paths) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(path);
    }
    std::string status = "404 Not Found";
    std::string body = "not found\n";
    // Only paths below the root: absolute, and no way up.
    if (method == "GET" && !path.empty() && path[0] == '/' && path.find("..") == std::string::npos) {
      std::ifstream file(m_root + path, std::ios::binary);
      if (file) {
        status = "200 OK";
        body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      }
    }
    const std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n" +
                               "Content-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < answer.size()) {
      const ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  std::string m_root;
  Options m_options;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_open{0};
  std::atomic<long long> m_answered{0};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
};

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_LOOPBACK_HTTP_SERVER_H_
