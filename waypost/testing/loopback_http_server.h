// A small HTTP server on 127.0.0.1 for tests: serves the files below a folder
// to GET requests, one connection at a time, and records the paths asked for.
// The port is chosen by the system; every wait is bounded.
//
//   LoopbackHttpServer server(dir);
//   std::string url = server.Url("/proxy.pac");   // http://127.0.0.1:PORT/proxy.pac
#ifndef WAYPOST_TESTING_LOOPBACK_HTTP_SERVER_H_
#define WAYPOST_TESTING_LOOPBACK_HTTP_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
  explicit LoopbackHttpServer(std::string root) : m_root(std::move(root)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 8) != 0 ||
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
  std::string Url(const std::string& path) const { return Base() + path; }

  // The request paths served so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  void Run() {
    while (!m_stop) {
      pollfd waiting{m_listener, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Serve(client);
      close(client);
    }
  }

  void Serve(int client) {
    // Read the whole request head (bounded in size and time) before answering.
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd readable{client, POLLIN, 0};
      if (poll(&readable, 1, 2000) <= 0) return;
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream head(request);
    std::string method;
    std::string path;
    head >> method >> path;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(path);
    }
    std::string status = "404 Not Found";
    std::string body = "not found\n";
    if (method == "GET" && path.find("..") == std::string::npos) {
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
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  std::string m_root;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
};

}  // namespace waypost::testing

#endif  // WAYPOST_TESTING_LOOPBACK_HTTP_SERVER_H_
