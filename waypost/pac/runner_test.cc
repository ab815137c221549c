// The script runner process: the same answers and messages as in process,
// its limits, and what a host sees when it crashes, hangs or is missing.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "waypost/core/detector.h"
#include "waypost/core/proxy_debug_model.h"
#include "waypost/pac/engine_module.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/pac_test_util.h"
#include "waypost/pac/runner_client.h"
#include "waypost/platform/environment.h"
#include "waypost/testing/fake_download.h"
#include "waypost/testing/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace pac = waypost::pac;
using pac::testing::FixturePath;
using pac::testing::PreludePath;
using pac::testing::RecordingHost;

const char kRunnerPath[] = WAYPOST_BINARY_DIR "/waypost/waypost/waypost-pac-runner";

// This process's runners: its children named after the runner.
std::vector<pid_t> Runners() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ..."
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(waypost-pac-run") == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state != 'Z')
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// Sends `signal` to the runner when a script looks up `trigger`, as a crash
// inside a call would stop it; answers the other names from its table.
class SignallingResolver final : public pac::FakeHostResolver {
 public:
  SignallingResolver(std::string trigger, int signal) : m_trigger(std::move(trigger)), m_signal(signal) {}
  std::optional<std::string> ResolveIPv4(const std::string& name) override {
    if (name == m_trigger) {
      signalled = true;  // before the signal: the request may fail at once
      for (pid_t pid : Runners()) kill(pid, m_signal);
      return std::nullopt;
    }
    return FakeHostResolver::ResolveIPv4(name);
  }
  std::atomic<bool> signalled{false};

 private:
  const std::string m_trigger;
  const int m_signal;
};

// The threads of `pid` still listed; a killed process can be reaped once
// only its first thread, a zombie, is left.
int Threads(pid_t pid) {
  int count = 0;
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return 0;
  while (dirent* entry = readdir(tasks)) count += std::atoi(entry->d_name) > 0 ? 1 : 0;
  closedir(tasks);
  return count;
}

// Stops every runner and waits until it can be reaped (which is the
// library's to do), so that the next request must start one.
void StopRunners() {
  const std::vector<pid_t> runners = Runners();
  for (pid_t pid : runners) kill(pid, SIGKILL);
  for (pid_t pid : runners) {
    for (int i = 0; i < 400 && (Threads(pid) > 1 || !Runners().empty()); ++i) usleep(5000);
  }
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { pac::SetScriptRunnerPath(kRunnerPath); }
  void TearDown() override { pac::SetScriptRunnerPath(""); }

  static std::unique_ptr<pac::ScriptContext> Start(pac::ScriptEngine* engine,
                                                   const std::shared_ptr<RecordingHost>& host,
                                                   const std::string& script) {
    return std::unique_ptr<pac::ScriptContext>(
        engine->NewContext(PreludePath().c_str(), script.c_str(), host, 655360, 16384));
  }
  static pac::ScriptEngine* InProcess() {
    std::string why;
    return pac::LoadScriptEngine(why);
  }
};

// What a host receives is the same wherever the script runs: the start's
// status and message, each call's answer, the errors with their lines, the
// alerts, and the lookups through the host's own resolver.
TEST_F(RunnerTest, ScriptsAnswerAsInProcess) {
  struct Case {
    const char* label;
    const char* script;
    const char* url;
    const char* host;
  } const kCases[] = {
      {"plain answer", "answer_with_host.js", "http://www.example.com/", "www.example.com"},
      {"alert, lookup", "host_services.js", "http://intranet.example/", "intranet.example"},
      {"error in the call", "host_services.js", "http://intranet.example/fail", "intranet.example"},
      {"name not found", "host_services.js", "http://nowhere.example/", "nowhere.example"},
      {"throws for one host", "throws_in_call.js", "http://bad.example.com/", "bad.example.com"},
      {"alert at the top", "alert_counter.js", "http://a.example/", "a.example"},
      {"syntax error", "syntax_error.js", "http://a.example/", "a.example"},
      {"prelude throws", "prelude_throws.js", "http://a.example/", "a.example"},
      {"no FindProxyForURL", "no_find_proxy.js", "http://a.example/", "a.example"},
      {"returns null", "returns_null.js", "http://a.example/", "a.example"},
      {"missing file", "no-such-file.js", "http://a.example/", "a.example"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    auto local = std::make_shared<RecordingHost>();
    auto remote = std::make_shared<RecordingHost>();
    for (const auto& host : {local, remote}) host->resolver->Add("intranet.example", "192.0.2.7");
    auto in_process = Start(InProcess(), local, FixturePath(c.script));
    auto in_runner = Start(pac::RunnerScriptEngine(), remote, FixturePath(c.script));
    ASSERT_NE(in_runner, nullptr);
    EXPECT_EQ(in_runner->Status(), in_process->Status());
    if (in_process->Status() != WPJC_NoError) {
      EXPECT_STREQ(pac::RunnerScriptEngine()->StatusMessage(in_runner->Status()),
                   InProcess()->StatusMessage(in_process->Status()));
    }
    std::string local_answer = "unset";
    std::string remote_answer = "unset";
    EXPECT_EQ(in_runner->CallFindProxyForURL(c.url, c.host, remote_answer),
              in_process->CallFindProxyForURL(c.url, c.host, local_answer));
    EXPECT_EQ(remote_answer, local_answer);
    EXPECT_EQ(remote->diagnostics, local->diagnostics);
    EXPECT_EQ(remote->resolver->Lookups(), local->resolver->Lookups());
  }
}

// The time limit holds inside the runner, from the host's setting; the
// stopped context answers its next call, in the same runner.
TEST_F(RunnerTest, TimeLimitHoldsInsideTheRunner) {
  auto host = std::make_shared<RecordingHost>(pac::testing::EnvVars{{"WAYPOST_PAC_TIMEOUT_MS", "300"}});
  auto context = Start(pac::RunnerScriptEngine(), host, FixturePath("loop_in_call.js"));
  ASSERT_EQ(context->Status(), WPJC_NoError) << host->All();
  const std::vector<pid_t> runners = Runners();
  std::string answer;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(context->CallFindProxyForURL("http://loop.example.com/", "loop.example.com", answer));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
  EXPECT_THAT(host->All(), HasSubstr("300"));
  EXPECT_THAT(host->All(), Not(HasSubstr("script runner")));
  EXPECT_TRUE(context->CallFindProxyForURL("http://a.example.com/", "a.example.com", answer));
  EXPECT_EQ(Runners(), runners);
}

// The memory limits hold inside the runner too: the call that grows without
// bound fails with the engine's report, and the next call answers (from the
// same runner, or from a new one when the old one retired with its heap).
TEST_F(RunnerTest, MemoryLimitsHoldInsideTheRunner) {
  const struct {
    const char* script;
    const char* host;
    const char* report;
  } kCases[] = {
      {"allocate_objects.js", "hog.example.com", "out of memory"},
      {"allocate_buffers.js", "hog.example.com", "out of memory"},
      {"keeps_buffers.js", "a.example", "limit of 160 MB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    auto host = std::make_shared<RecordingHost>(pac::testing::EnvVars{{"WAYPOST_PAC_TIMEOUT_MS", "60000"}});
    auto context = Start(pac::RunnerScriptEngine(), host, FixturePath(c.script));
    ASSERT_EQ(context->Status(), WPJC_NoError) << host->All();
    std::string answer;
    bool failed = false;
    // keeps_buffers.js fails only once its calls together pass the limit.
    for (int call = 0; call < 4 && !failed; ++call) {
      failed = !context->CallFindProxyForURL(std::string("http://") + c.host + "/", c.host, answer);
    }
    EXPECT_TRUE(failed);
    EXPECT_THAT(host->All(), HasSubstr(c.report));
    EXPECT_THAT(host->All(), Not(HasSubstr("script runner")));
    EXPECT_TRUE(context->CallFindProxyForURL("http://ok.example.com/", "ok.example.com", answer)) << host->All();
  }
}

// The runner holds none of the host's descriptors but standard error: its
// standard input and output are /dev/null (a pipe the host's parent reads
// to the end must not wait for the runner), and fd 3 is its socket.
TEST_F(RunnerTest, RunnerHoldsNoneOfTheHostsFilesButStandardError) {
  StopRunners();                                  // the next start spawns one, with `extra` open
  const int extra = open("/dev/null", O_RDONLY);  // not close-on-exec: a careless host's
  ASSERT_GE(extra, 0);
  auto host = std::make_shared<RecordingHost>();
  auto context = Start(pac::RunnerScriptEngine(), host, FixturePath("answer_with_host.js"));
  ASSERT_EQ(context->Status(), WPJC_NoError);
  close(extra);
  const std::vector<pid_t> runners = Runners();
  ASSERT_EQ(runners.size(), 1u);
  auto target = [](const std::string& link) {
    char buffer[256] = "";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  };
  const std::string fds = "/proc/" + std::to_string(runners[0]) + "/fd/";
  EXPECT_EQ(target(fds + "0"), "/dev/null");
  EXPECT_EQ(target(fds + "1"), "/dev/null");
  EXPECT_EQ(target(fds + "2"), target("/proc/self/fd/2"));
  EXPECT_THAT(target(fds + "3"), ::testing::StartsWith("socket:"));
  std::vector<std::string> open_fds;
  if (DIR* dir = opendir(fds.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') open_fds.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  // The engine may open descriptors of its own later; at start only these.
  EXPECT_THAT(open_fds, ::testing::IsSupersetOf({"0", "1", "2", "3"}));
  // Whatever the engine opened, not the host's descriptor.
  for (const std::string& fd : open_fds) {
    if (fd.size() > 1 || fd[0] > '3') {
      EXPECT_NE(target(fds + fd), "/dev/null") << "fd " << fd;
    }
  }
}

// Any number of threads, each with its scripts, share one runner.
TEST_F(RunnerTest, ThreadsShareTheRunner) {
  constexpr int kThreads = 6;
  constexpr int kCalls = 100;
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto host = std::make_shared<RecordingHost>();
      auto context = Start(pac::RunnerScriptEngine(), host, FixturePath("answer_with_host.js"));
      if (context->Status() != WPJC_NoError) return;
      for (int i = 0; i < kCalls; ++i) {
        const std::string name = "h" + std::to_string(t) + "-" + std::to_string(i) + ".example";
        std::string answer;
        if (context->CallFindProxyForURL("http://" + name + "/", name, answer) && answer == "PROXY " + name + ":8080")
          ++right;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(right.load(), kThreads * kCalls);
  EXPECT_EQ(Runners().size(), 1u);
}

class RunnerDetectorTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    m_env->Set("QUORIN_INSTALL", WAYPOST_SOURCE_DIR);
    m_env->Set("TMPDIR", m_tmp.path());
    m_env->Set("WAYPOST_PAC_PROCESS", "1");
    m_detector = std::make_unique<CWaypost>(waypost::testing::FakeDownload, nullptr, nullptr, m_env);
    m_detector->AttachDebugDialog(&m_dialog);
  }
  int Answer(const std::string& url, const std::string& script, std::string* answer = nullptr) {
    char buffer[1024] = "";
    int size = sizeof buffer;
    const std::string pac_url = "file://" + FixturePath(script);
    const int result = m_detector->GetProxyFromPAC(url.c_str(), pac_url.c_str(), buffer, &size);
    if (answer != nullptr) *answer = buffer;
    return result;
  }

  waypost::testing::TempDir m_tmp;
  std::shared_ptr<waypost::MapEnvironment> m_env = std::make_shared<waypost::MapEnvironment>();
  waypost::ProxyDebugModel m_dialog;
  std::unique_ptr<CWaypost> m_detector;
};

// A runner that dies inside a request fails that request with -99 and says
// how it ended; the next request starts a new runner and answers.
TEST_F(RunnerDetectorTest, CrashFailsTheRequestAndTheNextOneAnswers) {
  struct Case {
    int signal;
    const char* diagnostic;
  } const kCases[] = {
      {SIGABRT,
       "GetProxyFromPAC: the script runner was stopped by signal 6 (Aborted); "
       "the next request starts a new one"},
      {SIGKILL,
       "GetProxyFromPAC: the script runner was stopped by signal 9 (Killed); "
       "the next request starts a new one"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.diagnostic);
    m_dialog.m_output.clear();
    auto resolver = std::make_shared<SignallingResolver>("crash.example", c.signal);
    resolver->Add("intranet.example", "192.0.2.7");
    m_detector->SetHostResolver(resolver);
    std::string answer;
    ASSERT_EQ(Answer("http://intranet.example/", "host_services.js", &answer), 0) << m_dialog.m_output;
    EXPECT_EQ(answer, "PROXY 192.0.2.7:8080");
    const std::vector<pid_t> first = Runners();
    ASSERT_EQ(first.size(), 1u);

    EXPECT_EQ(Answer("http://crash.example/", "host_services.js"), -99);
    EXPECT_TRUE(resolver->signalled);
    EXPECT_THAT(m_dialog.m_output, HasSubstr(c.diagnostic));

    ASSERT_EQ(Answer("http://intranet.example/", "host_services.js", &answer), 0) << m_dialog.m_output;
    EXPECT_EQ(answer, "PROXY 192.0.2.7:8080");
    const std::vector<pid_t> second = Runners();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
  }
}

// A runner killed while nothing was asked of it costs no request: the next
// one starts a new runner without a word.
TEST_F(RunnerDetectorTest, RunnerGoneBetweenRequestsIsReplacedQuietly) {
  m_detector->KeepLocalScripts(true);
  std::string answer;
  ASSERT_EQ(Answer("http://a.example/", "answer_with_host.js", &answer), 0) << m_dialog.m_output;
  StopRunners();
  m_dialog.m_output.clear();
  ASSERT_EQ(Answer("http://b.example/", "answer_with_host.js", &answer), 0) << m_dialog.m_output;
  EXPECT_EQ(answer, "PROXY b.example:8080");
  EXPECT_THAT(m_dialog.m_output, Not(HasSubstr("script runner")));
}

// A runner that stops answering (here: stopped by a signal) is killed once
// the time limit and a grace have passed, and the request fails.
TEST_F(RunnerDetectorTest, RunnerThatHangsIsStopped) {
  m_env->Set("WAYPOST_PAC_TIMEOUT_MS", "200");
  auto resolver = std::make_shared<SignallingResolver>("hang.example", SIGSTOP);
  m_detector->SetHostResolver(resolver);
  EXPECT_EQ(Answer("http://hang.example/", "host_services.js"), -99);
  EXPECT_THAT(m_dialog.m_output,
              HasSubstr("GetProxyFromPAC: the script runner gave no answer within 200 ms and 5 s more and was "
                        "stopped; the next request starts a new one"));
  EXPECT_TRUE(Runners().empty());
  resolver->Add("intranet.example", "192.0.2.7");
  std::string answer;
  ASSERT_EQ(Answer("http://intranet.example/", "host_services.js", &answer), 0) << m_dialog.m_output;
  EXPECT_EQ(answer, "PROXY 192.0.2.7:8080");
}

// A child forked after the runner started never speaks on its parent's
// socket: it starts a runner of its own, and the parent's keeps answering.
TEST_F(RunnerDetectorTest, ForkedChildStartsItsOwnRunner) {
  m_detector->KeepLocalScripts(true);
  std::string answer;
  ASSERT_EQ(Answer("http://a.example/", "answer_with_host.js", &answer), 0) << m_dialog.m_output;
  const std::vector<pid_t> parents = Runners();
  ASSERT_EQ(parents.size(), 1u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string child_answer;
    const bool ok = Answer("http://child.example/", "answer_with_host.js", &child_answer) == 0 &&
                    child_answer == "PROXY child.example:8080" && Runners().size() == 1 && Runners() != parents;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(Answer("http://b.example/", "answer_with_host.js", &answer), 0) << m_dialog.m_output;
  EXPECT_EQ(answer, "PROXY b.example:8080");
  EXPECT_EQ(Runners(), parents);
}

TEST_F(RunnerDetectorTest, MissingRunnerFailsTheRequestWithItsPath) {
  StopRunners();
  pac::SetScriptRunnerPath(m_tmp.path() + "/no-runner");
  EXPECT_EQ(Answer("http://a.example/", "answer_with_host.js"), -99);
  EXPECT_THAT(m_dialog.m_output, HasSubstr("GetProxyFromPAC: cannot start the script runner " + m_tmp.path() +
                                           "/no-runner: No such file or directory"));
}

// The option asks for the runner as the setting does; without either, an
// ordinary host runs scripts in process.
TEST_F(RunnerDetectorTest, OptionOrSettingChoosesTheRunner) {
  struct Case {
    const char* label;
    bool option;
    const char* setting;
    bool runner;
  } const kCases[] = {
      {"neither", false, nullptr, false},
      {"setting", false, "1", true},
      {"setting other than 1", false, "yes", false},
      {"option", true, nullptr, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    StopRunners();
    if (c.setting != nullptr) {
      m_env->Set("WAYPOST_PAC_PROCESS", c.setting);
    } else {
      m_env->Unset("WAYPOST_PAC_PROCESS");
    }
    m_detector = std::make_unique<CWaypost>(waypost::testing::FakeDownload, nullptr, nullptr, m_env);
    m_detector->UseScriptRunner(c.option);
    std::string answer;
    ASSERT_EQ(Answer("http://a.example/", "answer_with_host.js", &answer), 0);
    EXPECT_EQ(Runners().size(), c.runner ? 1u : 0u);
  }
}

}  // namespace
