// The library's side of the script runner: starting the process, a context
// that lives in it, and answering what its scripts ask. See runner_client.h;
// the frames are in runner_protocol.h.
//
// One request at a time: the runner serves requests in order on one
// thread, so a request holds the runner from its first frame to its answer,
// and the frames that arrive meanwhile (messages, settings, lookups) belong
// to it or, for lookups, to the context they name. Lookups are answered on
// threads of their own, since a resolver may take its whole time-out and the
// runner's script stops waiting at its deadline, not the resolver's.
#include "waypost/pac/runner_client.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "waypost/pac/engine_module.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/own_files.h"
#include "waypost/pac/runner_protocol.h"
#include "waypost/pac/script_host.h"
#include "waypost/platform/host_resolver.h"

extern char** environ;

namespace waypost::pac {
namespace {

using runner::Frame;
using runner::FrameReader;
using runner::FrameWriter;

// Beyond the script's own time limit, which the runner enforces: how long a
// request may take before the runner counts as hung and is stopped.
constexpr int64_t kGraceNs = 5'000'000'000;
constexpr unsigned kDefaultTimeLimitMs = 5000;
constexpr unsigned long kMaxTimeLimitMs = 86'400'000;
// How long an ended runner may take to be reaped before it is killed.
constexpr int kReapTries = 200;
constexpr useconds_t kReapPauseUs = 5000;

std::mutex g_path_mutex;
std::string g_path;  // set by hand

// The time limit the runner will read for this host's scripts (the same
// setting and bounds as in process).
unsigned TimeLimitMs(const ScriptHost& host) {
  const std::optional<std::string> value = host.Setting("WAYPOST_PAC_TIMEOUT_MS");
  if (!value || value->empty() || value->size() > 9) return kDefaultTimeLimitMs;
  for (char c : *value) {
    if (c < '0' || c > '9') return kDefaultTimeLimitMs;
  }
  const unsigned long ms = std::strtoul(value->c_str(), nullptr, 10);
  return ms == 0 || ms > kMaxTimeLimitMs ? kDefaultTimeLimitMs : static_cast<unsigned>(ms);
}

// One started runner.
struct Process {
  pid_t pid = -1;
  int fd = -1;
  pid_t parent = 0;    // the process that started it: a forked child must not use it
  bool ended = false;  // stopped, crashed or retired: the next request starts another
  std::mutex write_mutex;
  // The resolver of each context that lives here, as its detector had it at
  // its last request; used on the requesting thread only.
  std::map<uint32_t, std::shared_ptr<HostResolver>> resolvers;

  ~Process() {
    if (fd >= 0) close(fd);
  }
  bool Send(FrameWriter& frame) {
    std::lock_guard<std::mutex> lock(write_mutex);
    return runner::SendFrame(fd, frame.Bytes());
  }
};

// How `pid` ended, for a diagnostic: "was stopped by signal 9 (Killed)".
std::string Reap(pid_t pid) {
  int status = 0;
  pid_t got = 0;
  for (int i = 0; i < kReapTries && got == 0; ++i) {
    got = waitpid(pid, &status, WNOHANG);
    if (got == 0) usleep(kReapPauseUs);
  }
  if (got == 0) {
    kill(pid, SIGKILL);
    do {
      got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
  }
  // A host that ignores SIGCHLD has its children reaped for it.
  if (got != pid) return "ended";
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = strsignal(signal);
    return "was stopped by signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

// Answers one lookup of the runner's scripts with the detector's resolver.
void AnswerLookup(const std::shared_ptr<Process>& process, uint32_t id, const std::shared_ptr<HostResolver>& resolver,
                  runner::ResolveMode mode, const std::string& name) {
  std::vector<std::string> found;
  if (resolver != nullptr) {
    switch (mode) {
      case runner::ResolveMode::kIPv4:
        if (std::optional<std::string> address = resolver->ResolveIPv4(name)) found.push_back(*address);
        break;
      case runner::ResolveMode::kAll:
        found = resolver->ResolveAll(name);
        break;
      case runner::ResolveMode::kLocalHostName:
        if (std::optional<std::string> host = resolver->LocalHostName()) found.push_back(*host);
        break;
      case runner::ResolveMode::kRouteSource:
        if (std::optional<std::string> source = resolver->RouteSource(name)) found.push_back(*source);
        break;
      case runner::ResolveMode::kInterfaceAddresses:
        found = resolver->InterfaceAddresses();
        break;
    }
  }
  FrameWriter answer(Frame::kResolved);
  answer.Number(id).Number(static_cast<uint32_t>(found.size()));
  for (const std::string& address : found) answer.Text(address);
  (void)process->Send(answer);
}

// Set while this thread has a request with the runner under way: a request
// made from inside it (a diagnostic's receiver asking for a script) would
// wait behind it for ever.
thread_local bool t_in_request = false;

class RunnerEngine;

class RunnerContext final : public ScriptContext {
 public:
  RunnerContext(RunnerEngine& engine, const char* prelude, const char* pac, std::shared_ptr<ScriptHost> host,
                unsigned runtime_bytes, unsigned stack_chunk)
      : m_engine(engine),
        m_prelude(prelude != nullptr ? prelude : ""),
        m_pac(pac != nullptr ? pac : ""),
        m_host(std::move(host)),
        m_runtime_bytes(runtime_bytes),
        m_stack_chunk(stack_chunk) {}
  ~RunnerContext() override;

  void Start();
  int Status() const override { return m_status; }
  bool CallFindProxyForURL(const std::string& url, const std::string& host, std::string& answer) override;

 private:
  // Starts the scripts in the live runner; the start's status.
  int Place();

  RunnerEngine& m_engine;
  const std::string m_prelude;
  const std::string m_pac;
  const std::shared_ptr<ScriptHost> m_host;  // never null once started
  const unsigned m_runtime_bytes;
  const unsigned m_stack_chunk;
  int m_status = WPJC_LastError;
  std::shared_ptr<Process> m_process;  // where the scripts run; null when nowhere
  uint32_t m_handle = 0;
};

class RunnerEngine final : public ScriptEngine {
 public:
  ScriptContext* NewContext(const char* preludePath, const char* pacPath, std::shared_ptr<ScriptHost> host,
                            unsigned runtimeBytes, unsigned stackChunk) override {
    auto* context = new (std::nothrow)
        RunnerContext(*this, preludePath, pacPath, std::move(host), runtimeBytes, stackChunk);
    if (context != nullptr) context->Start();
    return context;
  }

  const char* StatusMessage(int status) const override {
    std::lock_guard<std::mutex> lock(m_messages_mutex);
    auto it = m_messages.find(status);
    return it != m_messages.end() && !it->second.empty() ? it->second.c_str() : nullptr;
  }
  bool HostHasEngine() const override { return false; }

  // Everything below under the request lock.
  std::mutex request_mutex;

  // The runner, started when there is none (or it ended); null with `why`.
  std::shared_ptr<Process> Live(std::string& why) {
    ReapRetired();
    if (m_process != nullptr) (void)IsLive(m_process);
    if (m_process == nullptr || m_process->ended) m_process = Spawn(why);
    return m_process;
  }
  // Whether `process` is the runner and still there. One that ended
  // between two requests (killed from outside) failed no request, so a new
  // one starts without a word.
  bool IsLive(const std::shared_ptr<Process>& process) {
    if (process == nullptr || process != m_process || process->ended) return false;
    if (process->parent != getpid()) {
      // Inherited through fork(): the parent's runner, whose socket the
      // parent still speaks on. This process starts its own.
      process->ended = true;
      process->pid = -1;
      m_process.reset();
      return false;
    }
    int status = 0;
    if (process->pid <= 0 || waitpid(process->pid, &status, WNOHANG) != process->pid) return true;
    process->ended = true;
    m_process.reset();
    return false;
  }
  uint32_t NewHandle() { return ++m_last_handle; }
  uint32_t NewId() { return ++m_last_id; }

  void NoteMessage(int status, const std::string& message) {
    if (message.empty()) return;
    std::lock_guard<std::mutex> lock(m_messages_mutex);
    m_messages.emplace(status, message);  // never replaced: callers hold the text
  }

  // The runner said it ends after this answer.
  void Retire(const std::shared_ptr<Process>& process) {
    process->ended = true;
    m_retired.push_back(process->pid);
    if (m_process == process) m_process.reset();
  }

  // The runner failed the request under way: it is stopped and reaped, and
  // the request's detector hears why.
  void Fail(const std::shared_ptr<Process>& process, ScriptHost& host, const std::string& what, bool kill_it) {
    if (process->ended || process->pid <= 0) return;  // never kill(-1) or waitpid(-1)
    process->ended = true;
    if (kill_it) kill(process->pid, SIGKILL);
    const std::string how = Reap(process->pid);
    if (m_process == process) m_process.reset();
    const std::string line =
        "GetProxyFromPAC: the script runner " + (what.empty() ? how : what) + "; the next request starts a new one";
    host.ScriptError(line.c_str(), 1);
  }

  // Reads until the answer `expected` with `id` arrives, serving what the
  // runner asks meanwhile; null after the runner failed (reported).
  std::optional<std::string> Await(const std::shared_ptr<Process>& process, Frame expected, uint32_t id,
                                   ScriptHost& host, int64_t deadline_ns, unsigned limit_ms) {
    std::string body;
    for (;;) {
      const runner::Received got = runner::ReceiveFrame(process->fd, body, deadline_ns);
      if (got == runner::Received::kTimedOut) {
        Fail(process, host,
             "gave no answer within " + std::to_string(limit_ms) + " ms and " +
                 std::to_string(kGraceNs / 1'000'000'000) + " s more and was stopped",
             true);
        return std::nullopt;
      }
      if (got != runner::Received::kFrame) {
        Fail(process, host, got == runner::Received::kMalformed ? "sent a frame too large and was stopped" : "",
             got == runner::Received::kMalformed);
        return std::nullopt;
      }
      FrameReader reader(body);
      Frame type{};
      if (!reader.Type(type)) continue;
      if (type == expected) {
        uint32_t answered = 0;
        if (reader.Number(answered) && answered == id) return body;
        continue;  // an answer to a request given up on
      }
      if (type == Frame::kMessage) {
        uint32_t kind = 0;
        uint32_t level = 0;
        std::string text;
        if (!reader.Number(kind) || !reader.Number(level) || !reader.Text(text)) continue;
        if (static_cast<runner::MessageKind>(kind) == runner::MessageKind::kAlert) {
          host.ScriptAlert(text.c_str());
        } else {
          host.ScriptError(text.c_str(), static_cast<int>(level));
        }
      } else if (type == Frame::kSetting) {
        uint32_t asked = 0;
        std::string name;
        if (!reader.Number(asked) || !reader.Text(name)) continue;
        const std::optional<std::string> value = host.Setting(name.c_str());
        FrameWriter answer(Frame::kSettingValue);
        answer.Number(asked).Number(value ? 1 : 0).Text(value ? *value : "");
        (void)process->Send(answer);
      } else if (type == Frame::kResolve) {
        uint32_t asked = 0;
        uint32_t handle = 0;
        uint32_t mode = 0;
        std::string name;
        if (!reader.Number(asked) || !reader.Number(handle) || !reader.Number(mode) || !reader.Text(name)) continue;
        auto it = process->resolvers.find(handle);
        std::shared_ptr<HostResolver> resolver = it != process->resolvers.end() ? it->second : nullptr;
        const auto how = static_cast<runner::ResolveMode>(mode);
        try {
          std::thread(AnswerLookup, process, asked, std::move(resolver), how, std::move(name)).detach();
        } catch (const std::system_error&) {
          AnswerLookup(process, asked, resolver, how, name);
        }
      }
    }
  }

 private:
  static std::shared_ptr<Process> Spawn(std::string& why);

  void ReapRetired() {
    std::vector<pid_t> left;
    for (pid_t pid : m_retired) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == 0) left.push_back(pid);
    }
    m_retired.swap(left);
  }

  std::shared_ptr<Process> m_process;
  std::vector<pid_t> m_retired;  // ended on their own; reaped when they are gone
  uint32_t m_last_handle = 0;
  uint32_t m_last_id = 0;
  mutable std::mutex m_messages_mutex;
  std::map<int, std::string> m_messages;  // the runner's status messages
};

std::shared_ptr<Process> RunnerEngine::Spawn(std::string& why) {
  const std::string path = ScriptRunnerPath(why);
  if (path.empty()) return nullptr;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    why = std::string("cannot make the script runner's socket: ") + std::strerror(errno);
    return nullptr;
  }
  // dup2 onto the same number would leave close-on-exec set.
  int child_end = ends[1];
  if (child_end == runner::kRunnerSocketFd) {
    child_end = fcntl(ends[1], F_DUPFD_CLOEXEC, runner::kRunnerSocketFd + 1);
    close(ends[1]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, child_end, runner::kRunnerSocketFd);
  // It reads and writes nothing of the host's: holding the host's standard
  // output (a pipe its parent reads to the end) would keep that reader
  // waiting as long as the runner lives. Standard error stays, for a crash's
  // last words.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The host's blocked and ignored signals are not the runner's.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int failed = child_end < 0 ? errno : posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (child_end >= 0) close(child_end);
  if (failed != 0) {
    close(ends[0]);
    why = "cannot start the script runner " + path + ": " + std::strerror(failed);
    return nullptr;
  }
  auto process = std::make_shared<Process>();
  process->pid = pid;
  process->fd = ends[0];
  process->parent = getpid();
  return process;
}

void RunnerContext::Start() {
  if (m_host == nullptr) {
    m_status = WPJC_BadArgument;
    return;
  }
  if (t_in_request) {
    m_status = WPJC_JS_RuntimeError;
    return;
  }
  std::lock_guard<std::mutex> lock(m_engine.request_mutex);
  t_in_request = true;
  m_status = Place();
  t_in_request = false;
}

int RunnerContext::Place() {
  std::string why;
  std::shared_ptr<Process> process = m_engine.Live(why);
  if (process == nullptr) {
    m_host->ScriptError(("GetProxyFromPAC: " + why).c_str(), 1);
    return WPJC_JS_RuntimeError;
  }
  const unsigned limit_ms = TimeLimitMs(*m_host);
  const uint32_t id = m_engine.NewId();
  m_handle = m_engine.NewHandle();
  process->resolvers[m_handle] = m_host->Resolver();
  FrameWriter request(Frame::kStart);
  request.Number(id).Number(m_handle).Text(m_prelude).Text(m_pac).Number(m_runtime_bytes).Number(m_stack_chunk);
  std::optional<std::string> body;
  if (process->Send(request)) {
    // A start runs two scripts, each under the limit.
    const int64_t deadline = runner::SteadyNowNs() + 2 * int64_t{limit_ms} * 1'000'000 + kGraceNs;
    body = m_engine.Await(process, Frame::kStarted, id, *m_host, deadline, limit_ms);
  } else {
    m_engine.Fail(process, *m_host, "", false);
  }
  uint32_t status = WPJC_JS_RuntimeError;
  uint32_t retiring = 0;
  std::string message;
  if (body) {
    FrameReader reader(*body);
    Frame type{};
    uint32_t answered = 0;
    if (!reader.Type(type) || !reader.Number(answered) || !reader.Number(status) || !reader.Number(retiring) ||
        !reader.Text(message)) {
      status = WPJC_JS_RuntimeError;
    }
    m_engine.NoteMessage(static_cast<int>(status), message);
    if (retiring != 0) m_engine.Retire(process);
  }
  if (status == WPJC_NoError) {
    m_process = std::move(process);
  } else {
    process->resolvers.erase(m_handle);
  }
  return static_cast<int>(status);
}

bool RunnerContext::CallFindProxyForURL(const std::string& url, const std::string& host, std::string& answer) {
  if (m_status != WPJC_NoError || t_in_request) return false;
  std::lock_guard<std::mutex> lock(m_engine.request_mutex);
  t_in_request = true;
  struct Clear {
    ~Clear() { t_in_request = false; }
  } clear;
  if (!m_engine.IsLive(m_process)) {
    // The runner it lived in ended: the scripts start again in a new one.
    if (m_process != nullptr) m_process->resolvers.erase(m_handle);
    m_process.reset();
    if (Place() != WPJC_NoError) return false;
  }
  const std::shared_ptr<Process> process = m_process;
  process->resolvers[m_handle] = m_host->Resolver();
  const unsigned limit_ms = TimeLimitMs(*m_host);
  const uint32_t id = m_engine.NewId();
  FrameWriter request(Frame::kCall);
  request.Number(id).Number(m_handle).Text(url).Text(host);
  if (!process->Send(request)) {
    m_engine.Fail(process, *m_host, "", false);
    return false;
  }
  const int64_t deadline = runner::SteadyNowNs() + int64_t{limit_ms} * 1'000'000 + kGraceNs;
  const std::optional<std::string> body = m_engine.Await(process, Frame::kAnswered, id, *m_host, deadline, limit_ms);
  if (!body) return false;
  FrameReader reader(*body);
  Frame type{};
  uint32_t answered = 0;
  uint32_t ok = 0;
  uint32_t retiring = 0;
  std::string text;
  if (!reader.Type(type) || !reader.Number(answered) || !reader.Number(ok) || !reader.Number(retiring) ||
      !reader.Text(text)) {
    return false;
  }
  if (retiring != 0) m_engine.Retire(process);
  if (ok == 0) return false;
  answer = std::move(text);
  return true;
}

RunnerContext::~RunnerContext() {
  if (m_process == nullptr || t_in_request) return;
  std::lock_guard<std::mutex> lock(m_engine.request_mutex);
  m_process->resolvers.erase(m_handle);
  if (!m_engine.IsLive(m_process)) return;
  FrameWriter release(Frame::kRelease);
  release.Number(m_handle);
  (void)m_process->Send(release);
}

}  // namespace

ScriptEngine* RunnerScriptEngine() {
  static RunnerEngine* engine = new RunnerEngine;  // never destroyed: contexts may outlive static destructors
  return engine;
}

void SetScriptRunnerPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_path_mutex);
  g_path = path;
}

std::string ScriptRunnerPath(std::string& why) {
  {
    std::lock_guard<std::mutex> lock(g_path_mutex);
    if (!g_path.empty()) return g_path;
  }
  // The folder the library was loaded from (own_files.h), never the one the
  // host stands in now.
  const std::string& folder = OwnLibraryFolder();
  if (folder.empty()) {
    why = "cannot find the library's own folder for the script runner";
    return {};
  }
  const std::string installed = folder + WAYPOST_RUNNER_FROM_LIBDIR;
  const std::string built = folder + "waypost/waypost-pac-runner";
  for (const std::string& path : {installed, built}) {
    if (access(path.c_str(), X_OK) != 0) continue;
    const std::string problem = CodeFileProblem(path);
    if (problem.empty()) return path;
    why = "the script runner " + path + " is not used: " + problem;
    return {};
  }
  why = "no script runner at " + installed;
  return {};
}

ScriptEngine* ChooseScriptEngine(bool asked, std::string& why) {
  if (asked || HostCarriesScriptEngine()) return RunnerScriptEngine();
  return LoadScriptEngine(why);
}

}  // namespace waypost::pac
