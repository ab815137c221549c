// Every wait is bounded: reads and writes time out after a few seconds.
#include "tests/soak/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace waypost::soak {
namespace {

constexpr int kIoTimeoutSeconds = 5;
constexpr size_t kMaxRequestBytes = 8192;
constexpr size_t kMaxBodyBytes = 16u << 20;

std::string g_download_folder = "/tmp";

void SetTimeouts(int fd) {
  timeval tv{};
  tv.tv_sec = kIoTimeoutSeconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void SetDownloadFolder(const std::string& folder) { g_download_folder = folder; }

bool LoopbackDownload(const char* url, std::string& localPath, std::string& detail) {
  static const char kPrefix[] = "http://127.0.0.1:";
  if (url == nullptr || std::strncmp(url, kPrefix, sizeof kPrefix - 1) != 0) {
    detail = "not a loopback URL";
    return false;
  }
  const char* port_text = url + sizeof kPrefix - 1;
  char* end = nullptr;
  const long port = std::strtol(port_text, &end, 10);
  if (end == port_text || *end != '/' || port <= 0 || port > 65535) {
    detail = "bad port";
    return false;
  }
  const std::string name = end + 1;
  if (!SafeName(name)) {
    detail = "bad name";
    return false;
  }

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    detail = std::strerror(errno);
    return false;
  }
  SetTimeouts(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string response;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            SendAll(fd, "GET /" + name + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  if (!ok) detail = std::strerror(errno);
  // Reads the head, then Content-Length bytes of body.
  size_t body = std::string::npos;
  size_t wanted = 0;
  while (ok) {
    if (body == std::string::npos && (body = response.find("\r\n\r\n")) != std::string::npos) {
      const size_t field = response.find("Content-Length: ");
      wanted = field < body ? std::strtoul(response.c_str() + field + 16, nullptr, 10) : kMaxBodyBytes;
      if (wanted > kMaxBodyBytes) wanted = kMaxBodyBytes;
    }
    if (body != std::string::npos && response.size() - body - 4 >= wanted) break;
    char chunk[16384];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;  // end of the answer, or time-out
    response.append(chunk, static_cast<size_t>(n));
    if (response.size() > kMaxBodyBytes + kMaxRequestBytes) break;
  }
  // Reset rather than close: a million fetches must not leave a million
  // connections in TIME_WAIT.
  linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
  if (!ok) return false;
  if ((response.compare(0, 12, "HTTP/1.0 200") != 0 && response.compare(0, 12, "HTTP/1.1 200") != 0) ||
      body == std::string::npos || response.size() - body - 4 < wanted) {
    detail = response.substr(0, response.find("\r\n"));
    if (detail.empty()) detail = "no answer";
    return false;
  }
  localPath = g_download_folder + "/" + name;
  std::ofstream out(localPath, std::ios::binary | std::ios::trunc);
  out.write(response.data() + body + 4, static_cast<std::streamsize>(wanted));
  out.close();
  if (!out) {
    detail = "cannot write " + localPath;
    return false;
  }
  return true;
}

}  // namespace waypost::soak
