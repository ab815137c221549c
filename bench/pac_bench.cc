// In-process figures of the script engine (Google Benchmark):
//   Answers          answers per second from one started context, with the
//                    rebuild every 16384 characters, on the small and the
//                    large (~150 KB) script;
//   AnswersNoRebuild the same without rebuilds, to show what they cost;
//   GetProxyFromPAC  the same through the detector, as a host calls it, with
//                    the script kept after its first download;
//   StartOnThread    a new context on a thread that has one already, and its
//                    first answer;
//   StartOnNewThread the first context of a new thread, and its first answer.
// The corpus is made by make_corpus.py at build time (WAYPOST_BENCH_CORPUS).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/pac/java_context.h"

namespace {

constexpr unsigned kBudget = 655360;
constexpr unsigned kChunk = 16384;

std::string Prelude() { return std::string(WAYPOST_SOURCE_DIR) + "/etc/proxy-prelude.js"; }
std::string Script(int which) {
  return which == 0 ? std::string(WAYPOST_SOURCE_DIR) + "/bench/small.pac"
                    : std::string(WAYPOST_BENCH_CORPUS) + "/large.pac";
}

struct Target {
  std::string url;
  std::string host;
};

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = [] {
    std::vector<Target> list;
    std::ifstream in(std::string(WAYPOST_BENCH_CORPUS) + "/urls.txt");
    std::string url;
    while (std::getline(in, url) && list.size() < 20000) {
      char host[1024] = "";
      char path[1024] = "";
      int port = 0;
      CWaypost::ExtractHostname(url.c_str(), host, 1023, &port, path, 255);
      list.push_back({url, host});
    }
    return list;
  }();
  return targets;
}

void SetLabel(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "small" : "large"); }

void Answers(benchmark::State& state, unsigned chunk) {
  CWaypost detector(nullptr, nullptr);
  if (std::getenv("WAYPOST_BENCH_VERBOSE") != nullptr) detector.AttachDebugDialog(nullptr);
  WaypostJavaContext js(Prelude().c_str(), Script(static_cast<int>(state.range(0))).c_str(),
                        waypost::ScriptHostFor(detector), kBudget, chunk);
  if (js.status != WPJC_NoError) {
    state.SkipWithError("the script did not start");
    return;
  }
  const std::vector<Target>& targets = Targets();
  size_t i = 0;
  std::string answer;
  for (auto _ : state) {
    const Target& t = targets[i++ % targets.size()];
    if (!js.CallFindProxyForURL(t.url, t.host, answer)) {
      state.SkipWithError("a call failed");
      return;
    }
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetItemsProcessed(state.iterations());
  SetLabel(state);
}

void BM_Answers(benchmark::State& state) { Answers(state, kChunk); }
BENCHMARK(BM_Answers)->Arg(0)->Arg(1)->MeasureProcessCPUTime();

void BM_AnswersNoRebuild(benchmark::State& state) { Answers(state, 1u << 31); }
BENCHMARK(BM_AnswersNoRebuild)->Arg(0)->Arg(1)->MeasureProcessCPUTime();

// The host's download callback: "http://bench/N" is script N, already local.
bool LocalDownload(const char* url, std::string& localPath, std::string& detail) {
  const std::string u = url;
  if (u.rfind("http://bench/", 0) != 0) {
    detail = "unknown";
    return false;
  }
  localPath = Script(u.back() - '0');
  return true;
}

void BM_GetProxyFromPAC(benchmark::State& state) {
  CWaypost detector(LocalDownload, nullptr);
  if (std::getenv("WAYPOST_BENCH_VERBOSE") != nullptr) detector.AttachDebugDialog(nullptr);
  const std::string pac_url = "http://bench/" + std::to_string(state.range(0));
  const std::vector<Target>& targets = Targets();
  size_t i = 0;
  char answer[1024];
  for (auto _ : state) {
    int size = sizeof answer;
    if (detector.GetProxyFromPAC(targets[i++ % targets.size()].url.c_str(), pac_url.c_str(), answer, &size) != 0) {
      state.SkipWithError("GetProxyFromPAC failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  SetLabel(state);
}
BENCHMARK(BM_GetProxyFromPAC)->Arg(0)->Arg(1)->MeasureProcessCPUTime();

bool StartAndAnswer(int which) {
  CWaypost detector(nullptr, nullptr);
  if (std::getenv("WAYPOST_BENCH_VERBOSE") != nullptr) detector.AttachDebugDialog(nullptr);
  WaypostJavaContext js(Prelude().c_str(), Script(which).c_str(), waypost::ScriptHostFor(detector), kBudget, kChunk);
  std::string answer;
  return js.status == WPJC_NoError &&
         js.CallFindProxyForURL("http://www.example.com/index.html", "www.example.com", answer);
}

void BM_StartOnThread(benchmark::State& state) {
  StartAndAnswer(static_cast<int>(state.range(0)));  // the thread's engine exists
  for (auto _ : state) {
    if (!StartAndAnswer(static_cast<int>(state.range(0)))) {
      state.SkipWithError("start failed");
      return;
    }
  }
  SetLabel(state);
}
BENCHMARK(BM_StartOnThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_StartOnNewThread(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = false;
    std::thread([&] { ok = StartAndAnswer(static_cast<int>(state.range(0))); }).join();
    if (!ok) {
      state.SkipWithError("start failed");
      return;
    }
  }
  SetLabel(state);
}
BENCHMARK(BM_StartOnNewThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // GetProxyFromPAC finds the prelude under QUORIN_INSTALL.
  setenv("QUORIN_INSTALL", WAYPOST_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
