// waypost-pac-runner: runs proxy scripts for the library in a process of
// their own (runner_client.h says when). It serves the frames of
// runner_protocol.h on the socket the library left at fd 3, one request at a
// time on its main thread, where every script context lives; the engine's
// time and memory limits hold here as they do in process. A script's
// messages, settings and name lookups go back to the library, which answers
// them from the detector that asked. It ends when the library's end of the
// socket closes, or after an answer that says it retires.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "waypost/pac/engine_module.h"
#include "waypost/pac/engine_thread.h"
#include "waypost/pac/java_context.h"
#include "waypost/pac/runner_protocol.h"
#include "waypost/pac/script_host.h"
#include "waypost/platform/host_resolver.h"

namespace waypost::pac::runner {
namespace {

// A runner that holds more than this after a request retires: ending the
// process is the only way to give everything a hostile script grew back.
constexpr size_t kRetireHeapBytes = size_t{192} << 20;

// The socket, a reader thread that sorts incoming frames into requests (for
// the main thread) and answers (for whoever waits on them), and the writes.
class Channel {
 public:
  explicit Channel(int fd) : m_fd(fd) {}

  void ReadLoop() {
    std::string body;
    while (ReceiveFrame(m_fd, body, 0) == Received::kFrame) {
      FrameReader reader(body);
      Frame type{};
      if (!reader.Type(type)) break;
      std::lock_guard<std::mutex> lock(m_mutex);
      if (type == Frame::kStart || type == Frame::kCall || type == Frame::kRelease) {
        m_requests.push_back(body);
      } else if (type == Frame::kSettingValue || type == Frame::kResolved) {
        uint32_t id = 0;
        if (!reader.Number(id)) break;
        auto it = m_waiting.find(id);
        if (it != m_waiting.end()) it->second = body;
      } else {
        break;  // not a frame a library sends
      }
      m_changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
  }

  // The next request's body; nullopt once the library is gone.
  std::optional<std::string> NextRequest() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_closed || !m_requests.empty(); });
    if (m_requests.empty()) return std::nullopt;
    std::string body = std::move(m_requests.front());
    m_requests.pop_front();
    return body;
  }

  bool Send(FrameWriter& frame) {
    std::lock_guard<std::mutex> lock(m_write_mutex);
    return SendFrame(m_fd, frame.Bytes());
  }

  // Sends a question made with NewId() and waits for its answer's body (its
  // type and id already read); nullopt once the library is gone.
  uint32_t NewId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t id = ++m_last_id;
    m_waiting.emplace(id, std::nullopt);
    return id;
  }
  std::optional<std::string> Ask(uint32_t id, FrameWriter& question) {
    if (!Send(question)) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waiting.erase(id);
      return std::nullopt;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_closed || m_waiting[id].has_value(); });
    std::optional<std::string> answer = std::move(m_waiting[id]);
    m_waiting.erase(id);
    return answer;
  }

 private:
  const int m_fd;
  std::mutex m_mutex;  // everything below but the writes
  std::condition_variable m_changed;
  std::deque<std::string> m_requests;
  std::map<uint32_t, std::optional<std::string>> m_waiting;
  uint32_t m_last_id = 0;
  bool m_closed = false;
  std::mutex m_write_mutex;
};

// Skips an answer's type and id.
FrameReader AnswerFields(const std::string& body) {
  FrameReader reader(body);
  Frame type{};
  uint32_t id = 0;
  (void)reader.Type(type);
  (void)reader.Number(id);
  return reader;
}

// Name lookups of one library context, answered by its detector's resolver.
// Called from lookup threads, which may outlive the context.
class RemoteResolver final : public HostResolver {
 public:
  RemoteResolver(std::shared_ptr<Channel> channel, uint32_t handle) : m_channel(std::move(channel)), m_handle(handle) {}

  std::optional<std::string> ResolveIPv4(const std::string& name) override {
    return First(Ask(ResolveMode::kIPv4, name));
  }
  std::vector<std::string> ResolveAll(const std::string& name) override { return Ask(ResolveMode::kAll, name); }
  std::optional<std::string> LocalHostName() override { return First(Ask(ResolveMode::kLocalHostName, "")); }
  std::optional<std::string> RouteSource(const std::string& destination) override {
    return First(Ask(ResolveMode::kRouteSource, destination));
  }
  std::vector<std::string> InterfaceAddresses() override { return Ask(ResolveMode::kInterfaceAddresses, ""); }

 private:
  static std::optional<std::string> First(const std::vector<std::string>& found) {
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  std::vector<std::string> Ask(ResolveMode mode, const std::string& name) {
    const uint32_t id = m_channel->NewId();
    FrameWriter question(Frame::kResolve);
    question.Number(id).Number(m_handle).Number(static_cast<uint32_t>(mode)).Text(name);
    std::vector<std::string> found;
    const std::optional<std::string> answer = m_channel->Ask(id, question);
    if (!answer) return found;
    FrameReader reader = AnswerFields(*answer);
    uint32_t count = 0;
    if (!reader.Number(count)) return found;
    std::string address;
    for (uint32_t i = 0; i < count && i < 64 && reader.Text(address); ++i) found.push_back(address);
    return found;
  }

  const std::shared_ptr<Channel> m_channel;
  const uint32_t m_handle;
};

// The host of one context: messages and settings go to the library's
// request under way (they only come during one), lookups to the context's
// detector.
class RemoteHost final : public ScriptHost {
 public:
  RemoteHost(std::shared_ptr<Channel> channel, uint32_t handle)
      : m_channel(channel), m_resolver(std::make_shared<RemoteResolver>(channel, handle)) {}

  void ScriptError(const char* text, int level) override { Message(MessageKind::kError, level, text); }
  void ScriptAlert(const char* text) override { Message(MessageKind::kAlert, 0, text); }
  std::shared_ptr<HostResolver> Resolver() override { return m_resolver; }
  std::optional<std::string> Setting(const char* name) const override {
    const uint32_t id = m_channel->NewId();
    FrameWriter question(Frame::kSetting);
    question.Number(id).Text(name);
    const std::optional<std::string> answer = m_channel->Ask(id, question);
    if (!answer) return std::nullopt;
    FrameReader reader = AnswerFields(*answer);
    uint32_t present = 0;
    std::string value;
    if (!reader.Number(present) || present == 0 || !reader.Text(value)) return std::nullopt;
    return value;
  }

 private:
  void Message(MessageKind kind, int level, const char* text) {
    FrameWriter frame(Frame::kMessage);
    frame.Number(static_cast<uint32_t>(kind)).Number(static_cast<uint32_t>(level)).Text(text != nullptr ? text : "");
    (void)m_channel->Send(frame);
  }

  const std::shared_ptr<Channel> m_channel;
  const std::shared_ptr<RemoteResolver> m_resolver;
};

bool Retiring() { return ProcessHeapInUse() > kRetireHeapBytes; }

int Serve(ScriptEngine& engine, const std::shared_ptr<Channel>& channel) {
  std::map<uint32_t, std::unique_ptr<ScriptContext>> contexts;
  while (std::optional<std::string> body = channel->NextRequest()) {
    FrameReader reader(*body);
    Frame type{};
    uint32_t id = 0;
    uint32_t handle = 0;
    if (!reader.Type(type)) return 1;
    if (type == Frame::kRelease) {
      if (!reader.Number(handle)) return 1;
      contexts.erase(handle);
      continue;
    }
    if (!reader.Number(id) || !reader.Number(handle)) return 1;
    if (type == Frame::kStart) {
      std::string prelude;
      std::string pac;
      uint32_t runtime_bytes = 0;
      uint32_t stack_chunk = 0;
      if (!reader.Text(prelude) || !reader.Text(pac) || !reader.Number(runtime_bytes) || !reader.Number(stack_chunk))
        return 1;
      contexts.erase(handle);
      std::unique_ptr<ScriptContext> context(engine.NewContext(
          prelude.c_str(), pac.c_str(), std::make_shared<RemoteHost>(channel, handle), runtime_bytes, stack_chunk));
      const int status = context != nullptr ? context->Status() : WPJC_JS_RuntimeError;
      const char* message = engine.StatusMessage(status);
      if (status == WPJC_NoError) contexts[handle] = std::move(context);
      const bool retiring = Retiring();
      FrameWriter answer(Frame::kStarted);
      answer.Number(id).Number(static_cast<uint32_t>(status)).Number(retiring ? 1 : 0).Text(message ? message : "");
      if (!channel->Send(answer) || retiring) return 0;
    } else if (type == Frame::kCall) {
      std::string url;
      std::string host;
      if (!reader.Text(url) || !reader.Text(host)) return 1;
      std::string result;
      auto it = contexts.find(handle);
      const bool ok = it != contexts.end() && it->second->CallFindProxyForURL(url, host, result);
      const bool retiring = Retiring();
      FrameWriter answer(Frame::kAnswered);
      answer.Number(id).Number(ok ? 1 : 0).Number(retiring ? 1 : 0).Text(ok ? result : "");
      if (!channel->Send(answer) || retiring) return 0;
    } else {
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace waypost::pac::runner

int main() {
  using namespace waypost::pac::runner;
  struct stat st {};
  if (fstat(kRunnerSocketFd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    std::fputs("waypost-pac-runner: runs proxy scripts for the Waypost library, which starts it\n", stderr);
    return 2;
  }
  // Nothing else of the library's process is ours to hold open.
  closefrom(kRunnerSocketFd + 1);
  signal(SIGPIPE, SIG_IGN);

  std::string why;
  waypost::pac::ScriptEngine* engine = waypost::pac::LoadScriptEngine(why);
  if (engine == nullptr) return 1;
  auto channel = std::make_shared<Channel>(kRunnerSocketFd);
  std::thread reader([channel] { channel->ReadLoop(); });
  const int status = Serve(*engine, channel);
  // The contexts are gone; the engine shuts down at exit.
  shutdown(kRunnerSocketFd, SHUT_RDWR);
  reader.join();
  return status;
}
