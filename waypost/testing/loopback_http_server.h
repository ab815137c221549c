// A small HTTP server on 127.0.0.1 for tests and the soak program, one
// connection at a time. The port is chosen by the system; every wait is
// bounded. It serves the files below a folder to GET requests:
//
//   LoopbackHttpServer server(dir);
//   std::string url = server.Url("/proxy.pac");   // http://127.0.0.1:PORT/proxy.pac
//   server.Requests();                            // {"/proxy.pac"} once fetched
//
// or, as the origin of the connection tests (Options::echo_origin), answers
// by the path of the request line (origin form "/x" or absolute form
// "http://h:p/x"), always "HTTP/1.0 200 OK" and "Connection: close":
//
//   /silent      reads the request and never answers; holds the connection
//                until the client closes it (a minute at the most)
//   /big?n=N     N bytes of body, written at once
//   anything     the body is the request head as received, so a test sees
//                which headers arrived
//
// An echo answer is followed by a wait for the client to close, so a proxy
// in between never sees a reset.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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
    // Answer as the connection tests' origin instead of serving files.
    bool echo_origin = false;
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
        listen(m_listener, 64) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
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
  static constexpr int kSilentHoldMs = 60000;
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
      if (Serve(client) && (m_options.wait_for_client_close || m_options.echo_origin)) {
        shutdown(client, SHUT_WR);
        DrainUntilClosed(client, kIoTimeoutMs);
      }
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

  // Reads until the client closes, or nothing came for `idleMs`.
  static void DrainUntilClosed(int client, int idleMs) {
    char rest[256];
    for (;;) {
      pollfd readable{client, POLLIN, 0};
      if (poll(&readable, 1, idleMs) <= 0 || recv(client, rest, sizeof rest, 0) <= 0) return;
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
    if (m_options.echo_origin) return EchoOrigin(client, request, path);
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
    return SendAll(client, "HTTP/1.1 " + status + "\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n" +
                               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                               body);
  }

  // The origin's answer to `request` (its whole head) for `target`.
  static bool EchoOrigin(int client, const std::string& request, std::string target) {
    if (target.rfind("http://", 0) == 0) {
      const size_t slash = target.find('/', 7);
      target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    const size_t question = target.find('?');
    const std::string path = target.substr(0, question);
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    std::string body = request.substr(0, request.find("\r\n\r\n") + 4);
    if (path == "/silent") {
      DrainUntilClosed(client, kSilentHoldMs);
      return false;
    }
    if (path == "/big") {
      size_t n = 100000;
      if (query.rfind("n=", 0) == 0) n = std::min<size_t>(std::strtoul(query.c_str() + 2, nullptr, 10), 64u << 20);
      const std::string filler = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n";
      body.clear();
      while (body.size() < n) body += filler;
      body.resize(n);
    }
    return SendAll(client, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }

  static bool SendAll(int client, const std::string& answer) {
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
