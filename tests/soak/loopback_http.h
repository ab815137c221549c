// A small HTTP server on 127.0.0.1 that serves the files of one folder, and a
// host download callback that fetches from it: what a host application and
// an intranet web server are to a detector, inside one process.
//
//   LoopbackHttpServer server(folder);              // http://127.0.0.1:<port>/<name>
//   SetDownloadFolder(downloads);                   // where fetched files go
//   CWaypost detector(LoopbackDownload, nullptr);
//
// The server answers one request per connection and resets the connection
// after the answer, so a million fetches leave no sockets waiting to close.
#ifndef WAYPOST_TESTS_SOAK_LOOPBACK_HTTP_H_
#define WAYPOST_TESTS_SOAK_LOOPBACK_HTTP_H_

#include <atomic>
#include <string>
#include <thread>

namespace waypost::soak {

class LoopbackHttpServer {
 public:
  // Serves the files directly inside `folder` (names of letters, digits,
  // '.', '-' and '_' only); anything else is 404.
  explicit LoopbackHttpServer(std::string folder);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // 0 when the server could not start.
  int port() const { return m_port; }
  // "http://127.0.0.1:<port>/<name>".
  std::string Url(const std::string& name) const;
  // Requests answered so far.
  long long requests() const { return m_requests.load(); }

 private:
  void Serve();
  void Answer(int client);

  std::string m_folder;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<long long> m_requests{0};
  std::thread m_thread;
};

// The folder the download callback writes into; one file per URL path, each
// fetch overwrites it, as a browser cache keeps one entry per URL.
void SetDownloadFolder(const std::string& folder);

// A host download callback for http://127.0.0.1:<port>/<name> URLs: false
// with a detail for anything else, a refused connection or a status other
// than 200.
bool LoopbackDownload(const char* url, std::string& localPath, std::string& detail);

}  // namespace waypost::soak

#endif  // WAYPOST_TESTS_SOAK_LOOPBACK_HTTP_H_
