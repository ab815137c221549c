#include "waypost/pac/script_lookups.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

namespace waypost::pac {

namespace {

// How long a context remembers a name that did not resolve.
constexpr int64_t kNotFoundNs = 5'000'000'000;
// Names a context remembers; beyond, it starts over.
constexpr size_t kMaxAnswers = 1024;
// Lookups under way in the process; beyond, a lookup answers "not found" at
// once rather than start yet another thread.
constexpr size_t kMaxPending = 32;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Pending {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::vector<std::string> addresses;
};

// Lookup threads may outlive everything else at exit: the table they share
// is never destroyed.
std::mutex& g_pending_mutex = *new std::mutex;
auto& g_pending = *new std::map<std::string, std::shared_ptr<Pending>>;  // by resolver, kind and name

// The lookup of `key` under way, joined or started; null when too many are.
std::shared_ptr<Pending> StartOrJoin(const std::shared_ptr<HostResolver>& resolver, const std::string& key,
                                     const std::string& name, bool all) {
  std::lock_guard<std::mutex> lock(g_pending_mutex);
  auto found = g_pending.find(key);
  if (found != g_pending.end()) return found->second;
  if (g_pending.size() >= kMaxPending) return nullptr;
  auto pending = std::make_shared<Pending>();
  g_pending[key] = pending;
  std::thread([resolver, key, name, all, pending] {
    std::vector<std::string> addresses;
    if (all) {
      addresses = resolver->ResolveAll(name);
    } else if (std::optional<std::string> first = resolver->ResolveIPv4(name)) {
      addresses.push_back(*first);
    }
    {
      // Out of the table first: a later lookup asks the resolver again
      // rather than take an answer its context did not wait for.
      std::lock_guard<std::mutex> map_lock(g_pending_mutex);
      auto it = g_pending.find(key);
      if (it != g_pending.end() && it->second == pending) g_pending.erase(it);
    }
    {
      std::lock_guard<std::mutex> done_lock(pending->mutex);
      pending->addresses = std::move(addresses);
      pending->done = true;
    }
    pending->done_cv.notify_all();
  }).detach();
  return pending;
}

}  // namespace

std::optional<std::vector<std::string>> ScriptLookups::Resolve(const std::shared_ptr<HostResolver>& resolver,
                                                               const std::string& name, bool all, int64_t deadline_ns) {
  const std::string kind = all ? "all:" : "v4:";
  const int64_t now = NowNs();
  auto known = m_answers.find(kind + name);
  if (known != m_answers.end()) {
    if (known->second.expires_ns > now) return known->second.addresses;
    m_answers.erase(known);
  }
  char tag[32];
  std::snprintf(tag, sizeof tag, "%p:", static_cast<const void*>(resolver.get()));
  std::shared_ptr<Pending> pending = StartOrJoin(resolver, tag + kind + name, name, all);
  if (!pending) return std::vector<std::string>{};
  std::vector<std::string> addresses;
  {
    std::unique_lock<std::mutex> lock(pending->mutex);
    const auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline_ns));
    if (!pending->done_cv.wait_until(lock, until, [&] { return pending->done; })) return std::nullopt;
    addresses = pending->addresses;
  }
  if (m_answers.size() >= kMaxAnswers) m_answers.clear();
  Answer& answer = m_answers[kind + name];
  answer.addresses = addresses;
  answer.expires_ns = addresses.empty() ? NowNs() + kNotFoundNs : std::numeric_limits<int64_t>::max();
  return addresses;
}

}  // namespace waypost::pac
