// In process: how long a new detector on a new thread takes to its first
// answer from a local script, against libpacparser's init, parse and first
// answer. The first one of the process includes whatever it loads and starts
// on first use (for waypost, the script engine module); the later ones show a
// new detector in a process that already runs scripts.
//
//   first_answer waypost|pacparser SCRIPT_FILE URL [REPEATS]
//
// Prints "first_us=N later_median_us=M" (QUORIN_INSTALL must name the prelude's
// root for waypost).
#include <pacparser.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "waypost/waypost.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

using Clock = std::chrono::steady_clock;

// Each sets `answered` when it has the answer, before it tears anything down.
bool WaypostAnswer(const std::string& script, const std::string& url, Clock::time_point& answered) {
  CWaypost detector(nullptr, nullptr);
  char answer[1024];
  int size = sizeof answer;
  const bool ok = detector.GetProxyFromPAC(url.c_str(), ("file://" + script).c_str(), answer, &size) == 0;
  answered = Clock::now();
  return ok;
}

bool PacparserAnswer(const std::string& script, const std::string& url, Clock::time_point& answered) {
  if (!pacparser_init() || !pacparser_parse_pac_file(script.c_str())) return false;
  std::string host = url.substr(url.find("://") + 3);
  host = host.substr(0, host.find_first_of(":/"));
  const char* answer = pacparser_find_proxy(url.c_str(), host.c_str());
  const bool ok = answer != nullptr && answer[0] != '\0';
  answered = Clock::now();
  pacparser_cleanup();
  return ok;
}

// Microseconds from starting a thread to its answer (what the thread tears
// down afterwards not counted); -1 when it failed.
long long OnNewThread(bool (*answer)(const std::string&, const std::string&, Clock::time_point&),
                      const std::string& script, const std::string& url) {
  const Clock::time_point start = Clock::now();
  Clock::time_point answered;
  bool ok = false;
  std::thread worker([&] { ok = answer(script, url, answered); });
  worker.join();
  return ok ? std::chrono::duration_cast<std::chrono::microseconds>(answered - start).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s waypost|pacparser SCRIPT_FILE URL [REPEATS]\n", argv[0]);
    return 2;
  }
  const bool waypost = std::strcmp(argv[1], "waypost") == 0;
  const std::string script = argv[2];
  const std::string url = argv[3];
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 20;
  pacparser_set_error_printer(Quiet);
  auto answer = waypost ? WaypostAnswer : PacparserAnswer;
  const long long first = OnNewThread(answer, script, url);
  std::vector<long long> later;
  for (int i = 0; i < repeats; ++i) later.push_back(OnNewThread(answer, script, url));
  if (first < 0 || std::count(later.begin(), later.end(), -1) > 0) {
    std::fprintf(stderr, "no answer\n");
    return 1;
  }
  std::sort(later.begin(), later.end());
  std::printf("first_us=%lld later_median_us=%lld\n", first, later.empty() ? 0 : later[later.size() / 2]);
  return 0;
}
