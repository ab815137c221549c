// Real servers on 127.0.0.1 for the connection-test suites: a small origin
// (the loopback web server, a thread of the test), tinyproxy without
// authentication, and squid demanding Basic authentication. Each proxy is a
// child process owned by its object: it gets SIGKILL when the test process
// dies (PR_SET_PDEATHSIG) and is killed and reaped when the object goes. All
// waits are bounded.
#ifndef WAYPOST_DEBUGTOOL_TESTING_LOCAL_SERVERS_H_
#define WAYPOST_DEBUGTOOL_TESTING_LOCAL_SERVERS_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "waypost/testing/loopback_http_server.h"
#include "waypost/testing/temp_dir.h"

namespace waypost::testing {

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with its standard output on a pipe
  // and standard error into `stderrFile` (or /dev/null when empty). Null,
  // with `error` set, when it cannot start.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, const std::string& stderrFile,
                                             std::string* error);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return m_pid; }
  // One line of the child's standard output, without its line end; empty
  // when none came within `timeoutMs`.
  std::string ReadLine(int timeoutMs);
  // False once the child has exited.
  bool Running();
  // Everything the child writes to standard output until it closes it, or
  // what came within `timeoutMs`.
  std::string ReadAll(int timeoutMs);
  // The child's exit status (0-255), or -1 when it has not exited within
  // `timeoutMs` or died by a signal.
  int Wait(int timeoutMs);

 private:
  ChildProcess(pid_t pid, int stdoutFd) : m_pid(pid), m_stdout(stdoutFd) {}
  pid_t m_pid{-1};
  int m_stdout{-1};
  std::string m_pending;
  bool m_reaped{false};
  int m_status{-1};
};

// A loopback port nobody listens on at the moment of the call.
int UnusedLoopbackPort();
// Whether 127.0.0.1:port accepts a connection within `timeoutMs`.
bool WaitForListener(int port, int timeoutMs);

// The origin: the loopback web server answering by path (see
// waypost/testing/loopback_http_server.h, echo_origin).
//   /echo...       200, the body is the request as received
//   /silent        reads the request and never answers
//   /big?n=N       200 with N bytes of body, sent at once
class OriginServer {
 public:
  static std::unique_ptr<OriginServer> Start(std::string* error);
  int port() const;
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path) const;

 private:
  std::unique_ptr<LoopbackHttpServer> m_server;
};

// tinyproxy, no authentication, loopback only.
class Tinyproxy {
 public:
  static std::unique_ptr<Tinyproxy> Start(std::string* error);
  int port() const { return m_port; }

 private:
  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<ChildProcess> m_process;
  int m_port{0};
};

// squid with basic_ncsa_auth: every request needs user and password;
// missing or wrong credentials get 407 with "Proxy-Authenticate: Basic".
class SquidWithBasicAuth {
 public:
  static std::unique_ptr<SquidWithBasicAuth> Start(const std::string& user, const std::string& password,
                                                   std::string* error);
  int port() const { return m_port; }

 private:
  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<ChildProcess> m_process;
  int m_port{0};
};

}  // namespace waypost::testing

#endif  // WAYPOST_DEBUGTOOL_TESTING_LOCAL_SERVERS_H_
