// The command-line host fetches scripts and .ins files with libcurl. The
// library trusts the file this callback names, so the callback keeps its files
// where only this user can write, bounds how long and how much it reads, and
// never hands over a partial or error page as a script: only a 2xx answer's
// whole body is a script (a 204, or a 302 without Location, is a failure). The
// cache keeps the newest kMaxCachedFiles downloads and drops older ones.
//
// libcurl is loaded on the first download, not linked: it and what it pulls
// in (TLS, LDAP, SSH, Kerberos) cost every start of the program about 15 ms
// before main, and most commands never download. curl/curl.h still gives
// the types and constants; the few functions used are looked up by name.
#include "curl_download.h"

#include <curl/curl.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace waypost::tool {
namespace {

// The system's libcurl, by the soname a linked program would need.
constexpr char kCurlLibrary[] = "libcurl.so.4";
constexpr long kDefaultConnectMs = 10000;
constexpr long kDefaultTotalMs = 30000;
constexpr long long kDefaultMaxBytes = 8LL * 1024 * 1024;
constexpr long kMaxRedirects = 5;
// Downloads kept in the cache folder; one file per distinct URL would
// otherwise pile up forever.
constexpr size_t kMaxCachedFiles = 32;
// A partial file this old belongs to a run that was killed.
constexpr time_t kStalePartialSeconds = 3600;

long long SettingOr(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0) return fallback;
  return value;
}

// A folder that exists, is no link, belongs to us and admits nobody else.
bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

// The cache folder, chosen once per process.
class CacheFolder {
 public:
  ~CacheFolder() {
    if (m_temporary && !m_path.empty()) nftw(m_path.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  }

  // The folder's path, or "" when none could be made.
  const std::string& Path() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_chosen) {
      m_chosen = true;
      Choose();
    }
    return m_path;
  }

 private:
  void Choose() {
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/') {  // relative values are invalid by the XDG rules
      base = xdg;
    } else if (home != nullptr && home[0] == '/') {
      base = std::string(home) + "/.cache";
    }
    if (!base.empty()) {
      // The parent may be shared with other programs; only ours is made private.
      if (mkdir(base.c_str(), 0700) == 0 || errno == EEXIST) {
        const std::string folder = base + "/waypost";
        if (MakePrivateFolder(folder)) {
          m_path = folder;
          return;
        }
      }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/waypost-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      m_path = pattern;
      m_temporary = true;
    }
  }

  std::mutex m_mutex;
  bool m_chosen = false;
  bool m_temporary = false;
  std::string m_path;
};

CacheFolder& Cache() {
  static CacheFolder folder;
  return folder;
}

// The file name of a URL in the cache: FNV-1a, 64 bits, in hex.
std::string CacheName(const char* url) {
  uint64_t hash = 1469598103934665603ULL;
  for (const char* p = url; *p != '\0'; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 1099511628211ULL;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.download", static_cast<unsigned long long>(hash));
  return name;
}

struct Sink {
  FILE* file = nullptr;
  long long written = 0;
  long long limit = 0;
  bool too_large = false;
  bool write_failed = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (sink->written + static_cast<long long>(bytes) > sink->limit) {
    sink->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  if (std::fwrite(data, 1, bytes, sink->file) != bytes) {
    sink->write_failed = true;
    return 0;
  }
  sink->written += static_cast<long long>(bytes);
  return bytes;
}

// The caching headers of the answer, for a conditional fetch. Each answer of
// a redirect chain starts afresh, so the last one's remain.
struct HeaderSink {
  DownloadReply* reply = nullptr;
};

// Longest header value kept: validators go back to the server as they came.
constexpr size_t kMaxHeaderValue = 1024;

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<HeaderSink*>(user);
  const size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  DownloadReply& reply = *sink->reply;
  if (line.rfind("HTTP/", 0) == 0) {
    reply.etag.clear();
    reply.last_modified.clear();
    reply.cache_control.clear();
    reply.expires.clear();
    reply.date.clear();
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return bytes;
  std::string name = line.substr(0, colon);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t begin = line.find_first_not_of(" \t", colon + 1);
  std::string value = begin == std::string::npos ? std::string() : line.substr(begin);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  if (value.size() > kMaxHeaderValue) return bytes;
  // No control character may travel back in a request header.
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return bytes;
  }
  if (name == "etag") reply.etag = value;
  if (name == "last-modified") reply.last_modified = value;
  if (name == "cache-control") reply.cache_control = value;
  if (name == "expires") reply.expires = value;
  if (name == "date") reply.date = value;
  return bytes;
}

// The libcurl functions this file calls, from the loaded library.
struct CurlApi {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* curl) = nullptr;
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* curl) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
};

template <typename Fn>
bool Find(void* library, const char* name, Fn& fn, std::string& detail) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  if (fn != nullptr) return true;
  const char* why = dlerror();
  detail = std::string("no ") + name + " in libcurl: " + (why != nullptr ? why : "not found");
  return false;
}

bool OpenCurlLibrary(const char* soname, CurlApi& api, std::string& detail) {
  // By soname, as the dynamic linker would have found it for a linked
  // program: the system's library folders.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const char* why = dlerror();
    detail = std::string("cannot load ") + soname + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  CurlApi found;
  if (!Find(library, "curl_global_init", found.global_init, detail) ||
      !Find(library, "curl_easy_init", found.easy_init, detail) ||
      !Find(library, "curl_easy_setopt", found.easy_setopt, detail) ||
      !Find(library, "curl_easy_perform", found.easy_perform, detail) ||
      !Find(library, "curl_easy_getinfo", found.easy_getinfo, detail) ||
      !Find(library, "curl_easy_cleanup", found.easy_cleanup, detail) ||
      !Find(library, "curl_easy_strerror", found.easy_strerror, detail) ||
      !Find(library, "curl_slist_append", found.slist_append, detail) ||
      !Find(library, "curl_slist_free_all", found.slist_free_all, detail)) {
    return false;
  }
  const CURLcode init = found.global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    detail = std::string("cannot start libcurl: ") + found.easy_strerror(init);
    return false;
  }
  api = found;
  return true;
}

// The process's libcurl, loaded and initialised once; null (with the reason in
// `detail`) when it cannot be. The library is never unloaded.
const CurlApi* Curl(std::string& detail) {
  static std::once_flag once;
  static CurlApi api;
  static bool loaded = false;
  static std::string failure;
  std::call_once(once, [] { loaded = OpenCurlLibrary(kCurlLibrary, api, failure); });
  if (!loaded) {
    detail = failure;
    return nullptr;
  }
  return &api;
}

// One transfer into `sink`; "" on success, else the failure's description.
// With `conditional`, its validators are sent and the answer's caching
// headers go to `reply`; a 304 then sets reply->not_modified.
std::string Transfer(const CurlApi& curlApi, const char* url, Sink& sink, const DownloadRequest* conditional = nullptr,
                     DownloadReply* reply = nullptr) {
  const bool isFile = strncasecmp(url, "file://", 7) == 0;
  if (isFile) {
    // curl would block on a FIFO, unbounded by any time-out.
    const char* path = url + 7;
    if (strncasecmp(path, "localhost/", 10) == 0) path += 9;
    struct stat info {};
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return "not a regular file";
  }
  CURL* curl = curlApi.easy_init();
  if (curl == nullptr) return "cannot start a transfer";
  char error[CURL_ERROR_SIZE] = "";
  curlApi.easy_setopt(curl, CURLOPT_URL, url);
  curlApi.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curlApi.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curlApi.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curlApi.easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curlApi.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                      static_cast<long>(SettingOr("WAYPOST_DOWNLOAD_CONNECT_MS", kDefaultConnectMs)));
  curlApi.easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                      static_cast<long>(SettingOr("WAYPOST_DOWNLOAD_TIMEOUT_MS", kDefaultTotalMs)));
  curlApi.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
  curlApi.easy_setopt(curl, CURLOPT_PROXY, "");
  curlApi.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curlApi.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curlApi.easy_setopt(curl, CURLOPT_USERAGENT, "waypost");
  curlApi.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curlApi.easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curlApi.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_slist* headers = nullptr;
  HeaderSink headerSink{reply};
  bool asked = false;
  if (conditional != nullptr && reply != nullptr) {
    if (!conditional->if_none_match.empty()) {
      headers = curlApi.slist_append(headers, ("If-None-Match: " + conditional->if_none_match).c_str());
      asked = true;
    }
    if (!conditional->if_modified_since.empty()) {
      headers = curlApi.slist_append(headers, ("If-Modified-Since: " + conditional->if_modified_since).c_str());
      asked = true;
    }
    if (headers != nullptr) curlApi.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curlApi.easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curlApi.easy_setopt(curl, CURLOPT_HEADERDATA, &headerSink);
  }

  const CURLcode code = curlApi.easy_perform(curl);
  long status = 0;
  curlApi.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curlApi.easy_cleanup(curl);
  if (headers != nullptr) curlApi.slist_free_all(headers);

  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return "larger than " + std::to_string(sink.limit) + " bytes";
  }
  if (sink.write_failed) return std::string("cannot write the cache file: ") + std::strerror(errno);
  if (code != CURLE_OK) return error[0] != '\0' ? error : curlApi.easy_strerror(code);
  // 304 answers only what was asked conditionally.
  if (!isFile && status == 304 && asked) {
    reply->not_modified = true;
    return "";
  }
  // Only a 2xx answer with a whole body carries the script (204 and 205 have
  // none, 206 is a part); file:// transfers have no status.
  if (!isFile && (status < 200 || status > 299 || status == 204 || status == 205 || status == 206)) {
    return "HTTP status " + std::to_string(status);
  }
  return "";
}

// Keeps the newest kMaxCachedFiles downloads (by modification time, `keep`
// always among them) and removes partial files left by killed runs.
void PruneCache(const std::string& folder, const std::string& keep) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::pair<long long, std::string>> downloads;
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (name.size() > 9 && name.compare(name.size() - 9, 9, ".download") == 0) {
      if (path == keep) continue;
      downloads.emplace_back(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, path);
    } else if (name.rfind("partial-", 0) == 0 && now - info.st_mtime > kStalePartialSeconds) {
      unlink(path.c_str());
    }
  }
  closedir(dir);
  if (downloads.size() < kMaxCachedFiles) return;
  std::sort(downloads.begin(), downloads.end(), std::greater<>());
  for (size_t i = kMaxCachedFiles - 1; i < downloads.size(); ++i) unlink(downloads[i].second.c_str());
}

}  // namespace

std::string CurlLibraryFailure(const char* soname) {
  CurlApi api;
  std::string detail;
  return OpenCurlLibrary(soname, api, detail) ? "" : detail;
}

namespace {

// The fetch of both callbacks: `conditional` and `reply` are null for the
// plain one.
bool Download(const char* url, std::string& localPath, std::string& detail, const DownloadRequest* conditional,
              DownloadReply* reply) {
  if (url == nullptr) return false;
  const CurlApi* curlApi = Curl(detail);
  if (curlApi == nullptr) return false;
  const std::string& folder = Cache().Path();
  if (folder.empty()) {
    detail = "no private cache folder";
    return false;
  }

  // Written under a fresh name and renamed into place, so a reader never sees
  // a partial file and a failed download leaves the previous one intact.
  std::string partial = folder + "/partial-XXXXXX";
  const int fd = mkstemp(partial.data());
  if (fd < 0) {
    detail = std::string("cannot create a cache file: ") + std::strerror(errno);
    return false;
  }
  Sink sink;
  sink.limit = SettingOr("WAYPOST_DOWNLOAD_MAX_BYTES", kDefaultMaxBytes);
  sink.file = fdopen(fd, "wb");
  if (sink.file == nullptr) {
    close(fd);
    unlink(partial.c_str());
    detail = "cannot open a cache file";
    return false;
  }
  std::string failure = Transfer(*curlApi, url, sink, conditional, reply);
  if (std::fclose(sink.file) != 0 && failure.empty()) failure = "cannot write the cache file";
  if (failure.empty() && reply != nullptr && reply->not_modified) {
    // Nothing came: the caller's kept copy is current.
    unlink(partial.c_str());
    return true;
  }
  const std::string final_path = folder + "/" + CacheName(url);
  if (failure.empty() && std::rename(partial.c_str(), final_path.c_str()) != 0) {
    failure = std::string("cannot store the cache file: ") + std::strerror(errno);
  }
  if (!failure.empty()) {
    unlink(partial.c_str());
    detail = failure;
    return false;
  }
  PruneCache(folder, final_path);
  localPath = final_path;
  return true;
}

}  // namespace

bool CurlDownload(const char* url, std::string& localPath, std::string& detail) {
  return Download(url, localPath, detail, nullptr, nullptr);
}

bool CurlConditionalDownload(const DownloadRequest& request, DownloadReply& reply) {
  return Download(request.url, reply.local_path, reply.detail, &request, &reply);
}

}  // namespace waypost::tool
