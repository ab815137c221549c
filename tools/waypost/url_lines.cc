// Line reading of --urls lists: bounded lines, blank and comment lines
// skipped.
#include "url_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace waypost::tool {

UrlLines::~UrlLines() {
  if (m_fd > STDIN_FILENO) close(m_fd);
}

bool UrlLines::Open(const std::string& name, std::string* problem) {
  // Opened once and read from that descriptor: a FIFO's data would be lost
  // if it were opened once to check it and again to read it.
  m_fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (m_fd < 0) {
    *problem = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    *problem = std::strerror(EISDIR);
    return false;
  }
  return true;
}

UrlLines::Read UrlLines::Next(std::string* url, std::string* problem) {
  for (;;) {
    std::string line;
    bool tooLong = false;
    bool sawAny = false;
    for (;;) {
      if (m_at == m_filled && !Fill(problem)) {
        if (!problem->empty()) return Read::kError;
        if (!sawAny) return Read::kEnd;
        break;  // a last line without its line end
      }
      sawAny = true;
      const char* begin = m_buffer + m_at;
      const char* newline = static_cast<const char*>(std::memchr(begin, '\n', m_filled - m_at));
      const size_t take = newline != nullptr ? static_cast<size_t>(newline - begin) : m_filled - m_at;
      if (!tooLong && line.size() + take > kMaxUrlLineBytes) {
        tooLong = true;
        line.clear();
        line.shrink_to_fit();
      }
      if (!tooLong) line.append(begin, take);
      m_at += take;
      if (newline != nullptr) {
        ++m_at;
        break;
      }
    }
    ++m_line;
    if (tooLong) return Read::kTooLong;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t last = line.find_last_not_of(" \t\r");
    *url = line.substr(first, last - first + 1);
    if (url->rfind("!failed ", 0) == 0) {
      url->erase(0, 8);
      const size_t entry = url->find_first_not_of(" \t");
      url->erase(0, entry == std::string::npos ? url->size() : entry);
      return Read::kReport;
    }
    return Read::kUrl;
  }
}

std::optional<ProxyEntry> ParseReportedProxy(const std::string& text) {
  const size_t space = text.find(' ');
  if (space == std::string::npos) return std::nullopt;
  std::string word = text.substr(0, space);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ProxyEntry entry;
  if (word == "PROXY") {
    entry.kind = ProxyKind::kHttp;
  } else if (word == "HTTPS") {
    entry.kind = ProxyKind::kHttps;
  } else if (word == "SOCKS" || word == "SOCKS4") {
    entry.kind = ProxyKind::kSocks4;
  } else if (word == "SOCKS5") {
    entry.kind = ProxyKind::kSocks5;
  } else {
    return std::nullopt;
  }
  const size_t start = text.find_first_not_of(' ', space);
  if (start == std::string::npos) return std::nullopt;
  const std::string hostPort = text.substr(start);
  const size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size() || colon + 6 < hostPort.size()) {
    return std::nullopt;
  }
  std::string host = hostPort.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return std::nullopt;
  }
  int port = 0;
  for (size_t i = colon + 1; i < hostPort.size(); ++i) {
    if (hostPort[i] < '0' || hostPort[i] > '9') return std::nullopt;
    port = port * 10 + (hostPort[i] - '0');
  }
  if (port < 1 || port > 65535 || host.find_first_of(" \t") != std::string::npos) return std::nullopt;
  entry.host = host;
  entry.port = port;
  return entry;
}

bool UrlLines::LineWaiting() const {
  return m_at < m_filled && std::memchr(m_buffer + m_at, '\n', m_filled - m_at) != nullptr;
}

bool UrlLines::Fill(std::string* problem) {
  m_at = 0;
  m_filled = 0;
  for (;;) {
    const ssize_t n = read(m_fd, m_buffer, sizeof m_buffer);
    if (n > 0) {
      m_filled = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno != EINTR) {
      *problem = std::strerror(errno);
      return false;
    }
  }
}

}  // namespace waypost::tool
