// Child processes and loopback servers for the connection-test suites.
#include "waypost/debugtool/testing/local_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace waypost::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  dirs += ":/usr/sbin:/sbin";
  std::stringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Below /tmp rather than $TMPDIR: squid's helpers run as the proxy user and
// must reach the folder.
std::unique_ptr<TempDir> MakeReachableDir() { return std::make_unique<TempDir>("/tmp/"); }

}  // namespace

// --- ChildProcess --------------------------------------------------------------

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, const std::string& stderrFile,
                                                  std::string* error) {
  if (argv.empty()) return nullptr;
  const std::string program = FindOnPath(argv[0]);
  if (program.empty()) {
    if (error != nullptr) *error = argv[0] + " is not installed (not found on PATH)";
    return nullptr;
  }
  // Everything the child needs is prepared before fork: after it, the child
  // only makes async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args[0] = const_cast<char*>(program.c_str());
  args.push_back(nullptr);
  const std::string errPath = stderrFile.empty() ? "/dev/null" : stderrFile;

  int out[2];
  int status[2];
  if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(status, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return nullptr;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {out[0], out[1], status[0], status[1]}) close(fd);
    return nullptr;
  }
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    const int devNull = open("/dev/null", O_RDONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (devNull < 0 || err < 0 || dup2(devNull, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execv(args[0], args.data());
    const int code = errno;
    (void)!write(status[1], &code, sizeof code);
    _exit(127);
  }
  close(out[1]);
  close(status[1]);
  int code = 0;
  ssize_t n;
  do {
    n = read(status[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  close(status[0]);
  std::unique_ptr<ChildProcess> child(new ChildProcess(pid, out[0]));
  if (n == static_cast<ssize_t>(sizeof code)) {
    if (error != nullptr) *error = "cannot run " + program + ": " + std::strerror(code);
    return nullptr;  // the destructor reaps it
  }
  return child;
}

ChildProcess::~ChildProcess() {
  if (m_pid > 0 && !m_reaped) {
    // The whole group: squid's helpers go with it.
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (m_stdout >= 0) close(m_stdout);
}

bool ChildProcess::Running() {
  if (m_reaped) return false;
  int status = 0;
  const pid_t r = waitpid(m_pid, &status, WNOHANG);
  if (r == m_pid) {
    m_reaped = true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    kill(-m_pid, SIGKILL);
    return false;
  }
  return true;
}

std::string ChildProcess::ReadAll(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string all;
  all.swap(m_pending);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return all;
    pollfd p{m_stdout, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return all;
    char buf[4096];
    const ssize_t n = read(m_stdout, buf, sizeof buf);
    if (n <= 0) return all;
    all.append(buf, static_cast<size_t>(n));
  }
}

int ChildProcess::Wait(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return m_status;
}

std::string ChildProcess::ReadLine(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t end = m_pending.find('\n');
    if (end != std::string::npos) {
      std::string line = m_pending.substr(0, end);
      m_pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    pollfd p{m_stdout, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    char buf[512];
    const ssize_t n = read(m_stdout, buf, sizeof buf);
    if (n <= 0) return {};
    m_pending.append(buf, static_cast<size_t>(n));
  }
}

// --- Ports and files ----------------------------------------------------------------

int UnusedLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

bool WaitForListener(int port, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// --- Servers ---------------------------------------------------------------------

std::unique_ptr<OriginServer> OriginServer::Start(std::string* error) {
  auto server = std::unique_ptr<OriginServer>(new OriginServer);
  LoopbackHttpServer::Options origin;
  origin.echo_origin = true;
  server->m_server = std::make_unique<LoopbackHttpServer>(std::string(), origin);
  if (server->m_server->port() == 0) {
    if (error != nullptr) *error = "the origin server cannot listen on 127.0.0.1";
    return nullptr;
  }
  return server;
}

int OriginServer::port() const { return m_server->port(); }

std::string OriginServer::Url(const std::string& path) const { return m_server->Url(path); }

namespace {

// Starts a server on a port chosen just before; another process may take the
// port in between, so a server that exits at once is tried again.
template <typename Configure>
std::unique_ptr<ChildProcess> StartOnFreePort(const std::vector<std::string>& argv, const std::string& logFile,
                                              Configure configure, int readyMs, int* port, std::string* error) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    *port = UnusedLoopbackPort();
    configure(*port);
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(argv, logFile, error);
    if (!child) return nullptr;
    if (WaitForListener(*port, readyMs)) return child;
    if (child->Running()) break;  // alive but not listening: give up
  }
  if (error != nullptr) *error = argv[0] + " did not start listening; its log:\n" + ReadWholeFile(logFile);
  return nullptr;
}

}  // namespace

std::unique_ptr<Tinyproxy> Tinyproxy::Start(std::string* error) {
  auto proxy = std::unique_ptr<Tinyproxy>(new Tinyproxy);
  proxy->m_dir = MakeReachableDir();
  const std::string dir = proxy->m_dir->path();
  const std::string conf = dir + "/tinyproxy.conf";
  const bool root = geteuid() == 0;
  proxy->m_process = StartOnFreePort(
      {"tinyproxy", "-d", "-c", conf}, dir + "/tinyproxy.log",
      [&](int port) {
        std::string text = "Port " + std::to_string(port) +
                           "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\n";
        if (root) text += "User nobody\nGroup nogroup\n";
        proxy->m_dir->Write("tinyproxy.conf", text);
      },
      5000, &proxy->m_port, error);
  if (!proxy->m_process) return nullptr;
  return proxy;
}

std::unique_ptr<SquidWithBasicAuth> SquidWithBasicAuth::Start(const std::string& user, const std::string& password,
                                                              std::string* error) {
  const char* helper = "/usr/lib/squid/basic_ncsa_auth";
  if (access(helper, X_OK) != 0) {
    if (error != nullptr) *error = std::string(helper) + " is missing (package squid)";
    return nullptr;
  }
  auto proxy = std::unique_ptr<SquidWithBasicAuth>(new SquidWithBasicAuth);
  proxy->m_dir = MakeReachableDir();
  const std::string dir = proxy->m_dir->path();

  // The password file, as htpasswd would write it.
  std::unique_ptr<ChildProcess> hasher = ChildProcess::Start({"openssl", "passwd", "-apr1", password}, "", error);
  if (!hasher) return nullptr;
  const std::string hash = hasher->ReadLine(10000);
  if (hash.empty()) {
    if (error != nullptr) *error = "openssl passwd gave no hash";
    return nullptr;
  }
  proxy->m_dir->Write("passwd", user + ":" + hash + "\n");

  // Run as root, squid switches to the proxy user, which must own its files.
  const bool root = geteuid() == 0;
  const passwd* proxyUser = root ? getpwnam("proxy") : nullptr;
  const std::string conf = dir + "/squid.conf";
  proxy->m_process = StartOnFreePort(
      {"squid", "-N", "-f", conf}, dir + "/squid.stderr",
      [&](int port) {
        std::string text = "http_port 127.0.0.1:" + std::to_string(port) +
                           "\n"
                           "visible_hostname waypost-test\n"
                           "pid_filename " +
                           dir +
                           "/squid.pid\n"
                           "cache_log " +
                           dir +
                           "/cache.log\n"
                           "access_log " +
                           dir +
                           "/access.log\n"
                           "coredump_dir " +
                           dir +
                           "\n"
                           "netdb_filename none\n"
                           "pinger_enable off\n"
                           "cache deny all\n"
                           "shutdown_lifetime 0 seconds\n"
                           "dns_nameservers 127.0.0.1\n"
                           "auth_param basic program " +
                           helper + " " + dir +
                           "/passwd\n"
                           "auth_param basic children 2\n"
                           "auth_param basic realm waypost-test\n"
                           "acl authenticated proxy_auth REQUIRED\n"
                           "http_access allow localhost authenticated\n"
                           "http_access deny all\n";
        if (proxyUser != nullptr) text += "cache_effective_user proxy\n";
        proxy->m_dir->Write("squid.conf", text);
        if (proxyUser != nullptr) {
          for (const char* name : {"", "/squid.conf", "/passwd"}) {
            (void)!chown((dir + name).c_str(), proxyUser->pw_uid, proxyUser->pw_gid);
          }
        }
      },
      10000, &proxy->m_port, error);
  if (!proxy->m_process) {
    if (error != nullptr) *error += "\ncache.log:\n" + ReadWholeFile(dir + "/cache.log");
    return nullptr;
  }
  return proxy;
}

}  // namespace waypost::testing
