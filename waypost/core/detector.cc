// The detector object: construction, the diagnostics channel, and the small
// operations through which the debug tool drives a detector.
#include "waypost/core/detector.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "waypost/core/proxy_debug_model.h"
#include "waypost/platform/environment.h"
#include "waypost/platform/host_resolver.h"
#include "waypost/platform/network_changes.h"
#include "waypost/platform/reg_file_registry.h"
#include "waypost/util/strings.h"
#include "waypost/util/terminal_text.h"

waypost::RegistrySource& CWaypost::Registry() {
  // Made on first use so that a host that only evaluates scripts never reads
  // registry files.
  if (!registry_) registry_ = waypost::RegFileRegistry::FromEnvironment(*environment_);
  return *registry_;
}

std::shared_ptr<waypost::HostResolver> CWaypost::Resolver() {
  if (!resolver_) resolver_ = std::make_shared<waypost::SystemHostResolver>();
  return resolver_;
}

void CWaypost::SetHostResolver(std::shared_ptr<waypost::HostResolver> resolver) { resolver_ = std::move(resolver); }

void CWaypost::ProxyDebugMessage(const char* message, int level) {
  if (!debug) return;
  if (debug_dialog != nullptr) {
    debug_dialog->AppendOutput(message == nullptr ? std::string() : std::string(message));
    return;
  }
  // Script text, alerts and answers reach this line: no control character of
  // theirs may drive the terminal.
  const std::string shown = message == nullptr ? std::string("(null)")
                                               : waypost::EscapeControlCharacters(message, waypost::LineEnds::kCrLf);
  std::fprintf(stderr, "ProxyDebugMessage(%d): %s\n", level, shown.c_str());
}

void CWaypost::Report(const char* format, ...) {
  if (!debug) return;
  va_list args;
  va_start(args, format);
  char small[256];
  std::string big;
  const char* line = waypost::FormatLine(small, big, format, args);
  va_end(args);
  if (line != nullptr) ProxyDebugMessage(line, 0);
}

bool CWaypost::AttachDebugDialog(waypost::ProxyDebugModel* dialog) {
  debug_dialog = dialog;
  debug = true;
  return true;
}

bool CWaypost::SetBrowser(int choice) {
  browser_choice = choice;
  return true;
}

bool CWaypost::SetValues(const char* server, int port, const char* proxyHost, int proxyPort) {
  if (debug_dialog == nullptr) return true;
  if (server != nullptr && server[0] != '\0') {
    if (port == 80) {
      debug_dialog->m_testUrl = std::string("http://") + server;
    } else if (port == 443) {
      debug_dialog->m_testUrl = std::string("https://") + server;
    } else {
      debug_dialog->m_testUrl = std::string("http://") + server + ":" + std::to_string(port);
    }
  }
  debug_dialog->m_proxyServer = proxyHost == nullptr ? "" : proxyHost;
  debug_dialog->m_proxyPort = proxyPort != 0 ? std::to_string(proxyPort) : std::string();
  return true;
}

void Stopwatch::Start() {
  timeval now{};
  gettimeofday(&now, nullptr);
  seconds = static_cast<int>(now.tv_sec);
  milliseconds = static_cast<int>(now.tv_usec / 1000);
}

double Stopwatch::SecondsTo(const Stopwatch& later) const {
  return (later.milliseconds - milliseconds) * 0.001 + (later.seconds - seconds);
}

double Stopwatch::Elapsed() const {
  Stopwatch now;
  now.Start();
  return SecondsTo(now);
}
