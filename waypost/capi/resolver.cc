// The C interface (resolver.h) over the detector.
//
// A detector serves one request at a time and its scripts belong to the
// thread that started them, so a resolver holds one detector per thread,
// made on the thread's first lookup and destroyed on that thread when it
// ends (or with the resolver). Options become the detector's environment:
// the process's, with the option's settings in front.
#include "waypost/capi/resolver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "curl_download.h"
#include "waypost/core/decision.h"
#include "waypost/core/detector.h"
#include "waypost/core/failed_proxies.h"
#include "waypost/core/proxy_entry.h"
#include "waypost/core/proxy_result.h"
#include "waypost/platform/environment.h"

namespace {

// One day: 24 * 60 * 60 * 1000 milliseconds. waypost_options_set_script_timeout accepts this value
// itself and refuses anything above it.
constexpr unsigned kMaxScriptTimeoutMs = 86'400'000;

// The process's environment with some names set in front.
class OverlayEnvironment final : public waypost::Environment {
 public:
  // Takes the map by value and moves it in. It is const from then on, so the detectors of several
  // threads can read one instance without a lock on it.
  explicit OverlayEnvironment(std::map<std::string, std::string> set) : m_set(std::move(set)) {}
  // A name in the map wins even when its value is an empty string; the process is asked only for
  // names the map lacks. `name` must not be null, since the search makes a std::string of it.
  std::optional<std::string> Get(const char* name) const override {
    auto it = m_set.find(name);
    if (it != m_set.end()) return it->second;
    return m_process.Get(name);
  }

 private:
  const std::map<std::string, std::string> m_set;
  waypost::ProcessEnvironment m_process;
};

// A null `fn` means the built-in curl download. `user_data` is kept as a bare pointer and is not
// owned here.
struct Download {
  waypost_download_fn fn = nullptr;
  void* user_data = nullptr;
};

// "http://proxy:8080", "socks5://[2001:db8::1]:1080", "direct://".
std::string ProxyUri(const waypost::ProxyEntry& entry) {
  const char* scheme = "direct";
  switch (entry.kind) {
    case waypost::ProxyKind::kDirect:
      // Returned at once because a direct entry has no host or port to write.
      return "direct://";
    case waypost::ProxyKind::kHttp:
      scheme = "http";
      break;
    case waypost::ProxyKind::kHttps:
      scheme = "https";
      break;
    case waypost::ProxyKind::kSocks4:
      scheme = "socks4";
      break;
    case waypost::ProxyKind::kSocks5:
      scheme = "socks5";
      break;
  }
  const bool v6 = entry.host.find(':') != std::string::npos;
  return std::string(scheme) + "://" + (v6 ? "[" : "") + entry.host + (v6 ? "]" : "") + ":" +
         std::to_string(entry.port);
}

// The folder holding etc/proxy-prelude.js for a host that did not name one:
// the installed data folder beside this library, else the build tree's.
std::optional<std::string> PreludeFolder() {
  auto has_prelude = [](const std::string& folder) {
    return access((folder + "/etc/proxy-prelude.js").c_str(), R_OK) == 0;
  };
  Dl_info info{};
  // The address of an exported function tells dladdr which loaded file this code lives in,
  // whatever folder the library was installed to. dladdr returns 0 when it fails.
  if (dladdr(reinterpret_cast<void*>(&waypost_resolver_new), &info) != 0 && info.dli_fname != nullptr) {
    // Resolves symbolic links, so the data folder is sought beside the real file and not beside a
    // link to it. The result is allocated with malloc, hence the free below.
    if (char* self = realpath(info.dli_fname, nullptr)) {
      std::string folder = self;
      free(self);
      // Keeps the path up to and including its last slash, then appends the build's path to the
      // data: "/usr/lib/libx.so" is cut to "/usr/lib/" first.
      folder = folder.substr(0, folder.rfind('/') + 1) + WAYPOST_DATA_FROM_LIBDIR;
      if (has_prelude(folder)) return folder;
    }
  }
  if (has_prelude(WAYPOST_BUILD_PRELUDE_ROOT)) return std::string(WAYPOST_BUILD_PRELUDE_ROOT);
  return std::nullopt;
}

// Copies with malloc rather than new because callers give the string back through functions that
// call free. Returns null when out of memory, which each caller has to pass on or handle.
char* CopyString(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

// A plain value that resolvers copy whole. `settings` holds environment names and values;
// `registry_files` stays a list until EnvironmentOf joins it; the remaining fields are handed to
// the detector directly. A `browser` of 0 or an empty `profile` means the detector is not told of
// one.
struct waypost_options {
  int browser = 0;
  std::string profile;
  std::map<std::string, std::string> settings;
  std::vector<std::string> registry_files;
  Download download;
  bool script_runner = false;
};

namespace {

// The process's environment with the options' settings in front.
std::shared_ptr<const waypost::Environment> EnvironmentOf(const waypost_options& options) {
  std::map<std::string, std::string> settings = options.settings;
  if (!options.registry_files.empty()) {
    std::string list;
    // Joined with colons in the order they were added: a.reg and b.reg give "a.reg:b.reg". The
    // joined list hides a WAYPOST_REGISTRY of the process entirely; the two are not merged.
    for (const std::string& file : options.registry_files) list += (list.empty() ? "" : ":") + file;
    settings["WAYPOST_REGISTRY"] = list;
  }
  // A QUORIN_INSTALL in the process wins, even an empty one, and then no folder is searched for.
  // When neither place has the prelude the name is simply left unset.
  if (std::getenv("QUORIN_INSTALL") == nullptr) {
    if (std::optional<std::string> folder = PreludeFolder()) settings["QUORIN_INSTALL"] = *folder;
  }
  return std::make_shared<OverlayEnvironment>(std::move(settings));
}

// A proxy URI as lookups write it, back to its entry: "socks5://[::1]:1080".
std::optional<waypost::ProxyEntry> EntryOfUri(const std::string& uri) {
  struct Scheme {
    const char* prefix;
    waypost::ProxyKind kind;
  };
  static constexpr Scheme kSchemes[] = {
      {"http://", waypost::ProxyKind::kHttp},
      {"https://", waypost::ProxyKind::kHttps},
      {"socks4://", waypost::ProxyKind::kSocks4},
      {"socks5://", waypost::ProxyKind::kSocks5},
  };
  if (uri == "direct://") return waypost::ProxyEntry{};
  for (const Scheme& scheme : kSchemes) {
    const size_t length = std::strlen(scheme.prefix);
    if (uri.compare(0, length, scheme.prefix) != 0) continue;
    const std::string rest = uri.substr(length);
    // The last colon is the one before the port, because an IPv6 host has colons of its own: in
    // "[::1]:1080" it is the one at index 5.
    const size_t colon = rest.rfind(':');
    // Refuses a missing colon, an empty host, an empty port and a port of more than five digits.
    // The 6 counts the colon plus five digits, so "host:65535" just passes (10 - 4 = 6). The limit
    // also keeps the sum below at 99999 or less, so `port` can't overflow.
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size() || rest.size() - colon > 6) return {};
    std::string host = rest.substr(0, colon);
    if (host.front() == '[') {
      // Shorter than three characters means "[]" or a lone bracket, with no address inside.
      if (host.size() < 3 || host.back() != ']') return {};
      host = host.substr(1, host.size() - 2);
    } else if (host.find_first_of("[]:/@") != std::string::npos) {
      return {};
    }
    int port = 0;
    for (size_t i = colon + 1; i < rest.size(); ++i) {
      if (rest[i] < '0' || rest[i] > '9') return {};
      port = port * 10 + (rest[i] - '0');
    }
    // Five digits still allow 65536 to 99999, and zero is all digits too; both are refused here.
    if (port < 1 || port > 65535) return {};
    return waypost::ProxyEntry{scheme.kind, host, port};
  }
  return {};
}

// What a resolver shares with the threads that hold its detectors.
struct ResolverState {
  explicit ResolverState(const waypost_options& o) : options(o) {}
  const waypost_options options;
  // Set once in waypost_resolver_new, before the resolver is handed out, and only read afterwards,
  // so it needs no lock.
  std::shared_ptr<const waypost::Environment> environment;
  // Proxies reported as failed, shared by the threads' detectors.
  const std::shared_ptr<waypost::FailedProxies> failed = std::make_shared<waypost::FailedProxies>();
  std::mutex mutex;  // guards `detectors`
  // Keyed by thread, with at most one detector each. Being the last member it is destroyed first,
  // while the options, environment and failed proxies still exist.
  std::map<std::thread::id, std::unique_ptr<CWaypost>> detectors;
};

// The detectors this thread holds, released when it ends, on it, while their
// resolvers live.
struct ThreadDetectors {
  std::vector<std::weak_ptr<ResolverState>> held;
  ~ThreadDetectors() {
    const std::thread::id self = std::this_thread::get_id();
    for (const std::weak_ptr<ResolverState>& weak : held) {
      // Holding a strong pointer keeps the state, and its mutex, alive during this step even if
      // another thread frees the resolver meanwhile. Null means the resolver is gone and its
      // detectors with it.
      std::shared_ptr<ResolverState> state = weak.lock();
      if (state == nullptr) continue;
      // Declared outside the locked block so that the detector is destroyed after the mutex is
      // released; other threads' lookups don't wait for it. It also goes before `state`, which was
      // declared earlier.
      std::unique_ptr<CWaypost> mine;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto it = state->detectors.find(self);
        if (it == state->detectors.end()) continue;
        mine = std::move(it->second);
        state->detectors.erase(it);
      }
    }
  }
};
// One list per thread for all the resolvers it uses. Its destructor runs as the thread ends, which
// is what puts the release of the detectors on the right thread.
thread_local ThreadDetectors t_detectors;

// Serves a detector's download hook. A callback counts as successful only if it returns non-zero
// and there is a path; its detail text is passed on either way.
bool RunDownload(const Download& download, const char* url, std::string& path, std::string& detail) {
  if (download.fn == nullptr) return waypost::tool::CurlDownload(url, path, detail);
  char* got_path = nullptr;
  char* got_detail = nullptr;
  const int ok = download.fn(download.user_data, url, &got_path, &got_detail);
  // Both strings are copied before they are freed, whatever the callback returned, so a failing
  // callback that set one leaks nothing.
  if (got_path != nullptr) path = got_path;
  if (got_detail != nullptr) detail = got_detail;
  std::free(got_path);
  std::free(got_detail);
  return ok != 0 && !path.empty();
}

// This thread's detector of `state`, made on first use; null when out of
// memory.
CWaypost* ThreadDetector(const std::shared_ptr<ResolverState>& state) {
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->detectors.find(self);
    // The pointer stays good after the lock is dropped: other threads' insertions don't move the
    // detector, and its entry goes only with this thread or the resolver.
    if (it != state->detectors.end()) return it->second.get();
  }
  auto detector = std::unique_ptr<CWaypost>(new (std::nothrow) CWaypost(nullptr, nullptr, nullptr, state->environment));
  if (detector == nullptr) return nullptr;
  const waypost_options& options = state->options;
  const Download download = options.download;
  // The callback and its pointer are captured by value. The same pair goes to the detector of each
  // thread and no lock surrounds the call, so a callback must cope with running on several threads
  // at once.
  detector->download_hook = [download](const char* url, std::string& path, std::string& detail) {
    return RunDownload(download, url, path, detail);
  };
  // With 0 neither call is made and `browser_chosen` keeps its initial value, so the detector can
  // tell a choice from the default.
  if (options.browser != 0) {
    detector->SetBrowser(options.browser);
    detector->browser_chosen = true;
  }
  if (!options.profile.empty()) detector->SetFirefoxProfile(options.profile.c_str());
  detector->UseScriptRunner(options.script_runner);
  detector->ShareFailedProxies(state->failed);
  // A resolver lives long and asks often: a local script is kept started
  // until its file changes, as a downloaded one is kept.
  detector->KeepLocalScripts(true);
  // Taken before the move below, which leaves `detector` null.
  CWaypost* raw = detector.get();
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->detectors[self] = std::move(detector);
  }
  std::vector<std::weak_ptr<ResolverState>>& held = t_detectors.held;
  // Drops the entries of resolvers freed since, so a long-lived thread that goes through many
  // resolvers doesn't gather dead ones. The last entry fills the gap and `i` stays put, because
  // the moved entry needs checking too: with A freed, A B C becomes C B.
  for (size_t i = 0; i < held.size();) {
    if (held[i].expired()) {
      held[i] = std::move(held.back());
      held.pop_back();
    } else {
      ++i;
    }
  }
  held.push_back(state);
  return raw;
}

}  // namespace

struct waypost_resolver {
  std::shared_ptr<ResolverState> state;
};

// Everything the accessors return points into this object, so those strings and the list end with
// waypost_result_free.
struct waypost_result {
  std::vector<std::string> proxies;
  // Filled only once `proxies` is complete: a vector that grows moves its strings, and the
  // characters of a short string move with it.
  std::vector<const char*> pointers;  // into `proxies`, then NULL
  int code = 0;
  std::string source;
  std::string decision;  // "" where the source describes none
  std::string reason;
  std::string failure;
  bool fails_request = false;  // the browser would fail it (a mandatory script failed)
};

extern "C" {

const char* waypost_strerror(int code) {
  switch (code) {
    case WAYPOST_OK:
      return "success";
    case WAYPOST_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case WAYPOST_ERROR_NO_MEMORY:
      return "out of memory";
    case WAYPOST_ERROR_UNKNOWN_BROWSER:
      return "unknown browser name";
    case WAYPOST_ERROR_OUT_OF_RANGE:
      return "value out of range";
    default:
      return "unknown error code";
  }
}

const char* waypost_version(void) { return WAYPOST_PROJECT_VERSION; }

waypost_options* waypost_options_new(void) { return new (std::nothrow) waypost_options; }

void waypost_options_free(waypost_options* options) { delete options; }

// Names are compared exactly, case included. An unknown name leaves the earlier choice in place.
int waypost_options_set_browser(waypost_options* options, const char* browser) {
  if (options == nullptr || browser == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  // SetBrowser's numbers, as the table of sources names them.
  for (int choice = 0; const char* name = CWaypost::BrowserChoiceName(choice); ++choice) {
    if (std::strcmp(name, browser) == 0) {
      options->browser = choice;
      return WAYPOST_OK;
    }
  }
  return WAYPOST_ERROR_UNKNOWN_BROWSER;
}

int waypost_options_set_profile(waypost_options* options, const char* folder) {
  if (options == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  options->profile = folder != nullptr ? folder : "";
  return WAYPOST_OK;
}

int waypost_options_set_sysroot(waypost_options* options, const char* folder) {
  if (options == nullptr || folder == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  // Stored under the variable's name, so it reaches the detector through the environment and hides
  // a value set in the process.
  options->settings["WAYPOST_SYSROOT"] = folder;
  return WAYPOST_OK;
}

int waypost_options_add_registry_file(waypost_options* options, const char* file) {
  // The list is ':'-separated: a name with one would name two files.
  if (options == nullptr || file == nullptr || *file == '\0' || std::strchr(file, ':') != nullptr)
    return WAYPOST_ERROR_INVALID_ARGUMENT;
  options->registry_files.emplace_back(file);
  return WAYPOST_OK;
}

int waypost_options_set_script_timeout(waypost_options* options, unsigned milliseconds) {
  if (options == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  // Checked before anything is stored, so a refused value leaves the earlier limit in force.
  if (milliseconds == 0 || milliseconds > kMaxScriptTimeoutMs) return WAYPOST_ERROR_OUT_OF_RANGE;
  options->settings["WAYPOST_PAC_TIMEOUT_MS"] = std::to_string(milliseconds);
  return WAYPOST_OK;
}

int waypost_options_set_download(waypost_options* options, waypost_download_fn fn, void* user_data) {
  if (options == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  // Without a function the pointer would have no use, so it is dropped as well. With one, whatever
  // it points to must outlive the resolvers made from these options, since they copy only the
  // pointer.
  options->download = Download{fn, fn != nullptr ? user_data : nullptr};
  return WAYPOST_OK;
}

int waypost_options_set_script_runner(waypost_options* options, int use) {
  if (options == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  options->script_runner = use != 0;
  return WAYPOST_OK;
}

int waypost_resolver_new(const waypost_options* options, waypost_resolver** resolver) {
  if (resolver == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  *resolver = nullptr;
  try {
    const waypost_options defaults;
    // Copies the options, so the caller may change or free theirs as soon as this returns.
    auto state = std::make_shared<ResolverState>(options != nullptr ? *options : defaults);
    // Done once per resolver: the prelude is searched for here and not on each lookup, and all
    // threads share the environment. It comes after the copy because it reads the state's own
    // options.
    state->environment = EnvironmentOf(state->options);
    *resolver = new waypost_resolver{std::move(state)};
  } catch (const std::bad_alloc&) {
    return WAYPOST_ERROR_NO_MEMORY;
  }
  return WAYPOST_OK;
}

// Drops the resolver's hold on the state. Detectors still in it, those of other threads included,
// are normally destroyed on the thread that calls this.
void waypost_resolver_free(waypost_resolver* resolver) { delete resolver; }

int waypost_resolver_lookup(waypost_resolver* resolver, const char* url, waypost_result** result) {
  // Cleared before the other arguments are checked, so the caller finds null after any error code.
  if (result != nullptr) *result = nullptr;
  if (resolver == nullptr || url == nullptr || result == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  try {
    CWaypost* detector = ThreadDetector(resolver->state);
    if (detector == nullptr) return WAYPOST_ERROR_NO_MEMORY;
    // Owned by the unique_ptr until the last step, so running out of memory halfway frees the
    // partial result.
    auto made = std::make_unique<waypost_result>();
    const waypost::ProxyResult detected = detector->Detect(url, true);
    made->code = detected.code;
    made->source = detected.source_key;
    if (detected.decision) made->decision = waypost::DecisionKindName(detected.decision->kind);
    // A failed detection gives what the browser tries then (a failed script:
    // direct), and nothing where the browser would fail the request.
    const bool failed = detected.code < 0;
    // For a failure, a browser note is the sign that the entries tell what the browser does next.
    // Without a note they are left out.
    if (!failed || !detected.browser_note.empty()) {
      for (const waypost::ProxyEntry& entry : detected.entries) made->proxies.push_back(ProxyUri(entry));
    }
    made->fails_request = failed && !detected.browser_note.empty() && made->proxies.empty();
    if (failed) {
      made->failure = detected.failure_message;
      // What the browser does about the failure is preferred to why it failed.
      made->reason = !detected.browser_note.empty() ? detected.browser_note : detected.failure_reason;
    } else if (detected.decision) {
      made->reason = detected.decision->why;
    }
    for (const std::string& proxy : made->proxies) made->pointers.push_back(proxy.c_str());
    // The closing null goes in even when there are no proxies, so data() always points to a
    // terminated list.
    made->pointers.push_back(nullptr);
    *result = made.release();
  } catch (const std::bad_alloc&) {
    return WAYPOST_ERROR_NO_MEMORY;
  }
  return WAYPOST_OK;
}

void waypost_result_free(waypost_result* result) { delete result; }

const char* waypost_result_decision(const waypost_result* result) {
  return result != nullptr ? result->decision.c_str() : "";
}

int waypost_resolver_report_failure(waypost_resolver* resolver, const char* proxy_uri) {
  if (resolver == nullptr || proxy_uri == nullptr) return WAYPOST_ERROR_INVALID_ARGUMENT;
  // Parsed first, so a malformed URI is refused without making a detector for this thread.
  const std::optional<waypost::ProxyEntry> entry = EntryOfUri(proxy_uri);
  if (!entry) return WAYPOST_ERROR_INVALID_ARGUMENT;
  try {
    // Makes the detector if this thread has done no lookup yet, so a thread may report a failure
    // that another one met.
    CWaypost* detector = ThreadDetector(resolver->state);
    if (detector == nullptr) return WAYPOST_ERROR_NO_MEMORY;
    // The memory is the resolver's: every thread's detector sees it.
    detector->ReportProxyFailure(*entry);
  } catch (const std::bad_alloc&) {
    return WAYPOST_ERROR_NO_MEMORY;
  }
  return WAYPOST_OK;
}

char* waypost_sources_json(const waypost_options* options) {
  try {
    const waypost_options defaults;
    const waypost_options& chosen = options != nullptr ? *options : defaults;
    // A detector for this call alone, independent of any resolver. It gets the same environment,
    // browser and profile that a resolver's would, but no download hook or script runner choice.
    CWaypost detector(nullptr, nullptr, nullptr, EnvironmentOf(chosen));
    if (chosen.browser != 0) {
      detector.SetBrowser(chosen.browser);
      detector.browser_chosen = true;
    }
    if (!chosen.profile.empty()) detector.SetFirefoxProfile(chosen.profile.c_str());
    const waypost::SourcesReport report = detector.ListSources();
    // Begun as an array so that an empty report prints [] and not null. The ordered type keeps the
    // keys in the order written here.
    nlohmann::ordered_json sources = nlohmann::ordered_json::array();
    for (const waypost::SourceListing& listing : report.sources) {
      sources.push_back({{"name", listing.name}, {"says", listing.says}});
    }
    const nlohmann::ordered_json decides = report.decides;
    const nlohmann::ordered_json out = {
        {"url", nullptr}, {"result", 1}, {"meaning", "listed"}, {"sources", sources}, {"decides", decides}};
    // Replaced, not refused: a file name in a report need not be UTF-8.
    return CopyString(out.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace).c_str());
  } catch (const std::exception&) {
    return nullptr;
  }
}

void waypost_string_free(char* text) { std::free(text); }

const char* const* waypost_result_proxies(const waypost_result* result) {
  // Static, so a null result still gives a list that callers can walk and that stays valid.
  static const char* const kNone[] = {nullptr};
  return result != nullptr ? result->pointers.data() : kNone;
}

int waypost_result_code(const waypost_result* result) { return result != nullptr ? result->code : 0; }

const char* waypost_result_source(const waypost_result* result) {
  return result != nullptr ? result->source.c_str() : "";
}

const char* waypost_result_reason(const waypost_result* result) {
  return result != nullptr ? result->reason.c_str() : "";
}

const char* waypost_result_failure(const waypost_result* result) {
  return result != nullptr ? result->failure.c_str() : "";
}

char** waypost_resolver_get_proxies(waypost_resolver* resolver, const char* url) {
  waypost_result* result = nullptr;
  if (waypost_resolver_lookup(resolver, url, &result) != WAYPOST_OK) return nullptr;
  // Borrows the result's strings, which is why the result is freed only after the copies are made.
  std::vector<const char*> proxies;
  for (const char* const* p = waypost_result_proxies(result); *p != nullptr; ++p) proxies.push_back(*p);
  // Nothing to try is direct, except where the browser would fail the
  // request (a mandatory script that failed).
  if (proxies.empty() && !result->fails_request) proxies.push_back("direct://");
  // One slot more than the proxies, and zeroed: the array is terminated from the start and at
  // every stage of the filling. With no proxies it is a lone null, distinct from the null returned
  // for an error.
  char** out = static_cast<char**>(std::calloc(proxies.size() + 1, sizeof(char*)));
  for (size_t i = 0; out != nullptr && i < proxies.size(); ++i) {
    out[i] = CopyString(proxies[i]);
    if (out[i] == nullptr) {
      // Stops at the first empty slot, so it frees just what was copied. If the second of three
      // copies fails, the array holds one string and then nulls. Setting `out` to null then ends
      // the loop.
      waypost_proxies_free(out);
      out = nullptr;
    }
  }
  waypost_result_free(result);
  return out;
}

// Relies on the closing null to find the end, so the array must come back with its entries
// unchanged.
void waypost_proxies_free(char** proxies) {
  if (proxies == nullptr) return;
  for (char** p = proxies; *p != nullptr; ++p) std::free(*p);
  std::free(proxies);
}

}  // extern "C"
