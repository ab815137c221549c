// waypost pac: what a proxy auto-config script answers, through
// GetProxyFromPAC as a host application calls it. All URLs are evaluated by
// one detector, so a script (downloaded or local) is fetched and started once.
//
//   waypost pac --pac /etc/proxy.pac --url http://www.example.com/
//   waypost pac --pac http://wpad/wpad.dat --urls urls.txt --first
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "curl_download.h"
#include "waypost/waypost.h"

namespace waypost::tool {
namespace {

enum class Mode { kRaw, kList, kFirst };

// A plain path names a local script; file:// URLs carry absolute paths.
std::string ScriptUrl(const std::string& pac) {
  if (pac.find("://") != std::string::npos) return pac;
  if (!pac.empty() && pac[0] == '/') return "file://" + pac;
  std::vector<char> cwd(4096);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return "file://" + pac;
  return "file://" + std::string(cwd.data()) + "/" + pac;
}

// The URLs of a --urls file, one a line, read as they are needed, so that a
// list from a pipe is answered as it comes and a huge file is never held
// whole. Blank lines and lines starting with '#' are skipped; "-" reads
// standard input. A line longer than kMaxUrlLineBytes is no URL a browser
// would take: it is skipped without being kept, and counted.
class UrlLines {
 public:
  // Browsers refuse longer URLs (Chromium's kMaxURLChars is 2 MB).
  static constexpr size_t kMaxUrlLineBytes = size_t{2} << 20;

  UrlLines() = default;
  UrlLines(const UrlLines&) = delete;
  UrlLines& operator=(const UrlLines&) = delete;
  ~UrlLines() {
    if (m_fd > STDIN_FILENO) close(m_fd);
  }

  // False, with errno's reason in `problem`, when `name` cannot be read.
  bool Open(const std::string& name, std::string* problem) {
    // Opened once and read from that descriptor: a FIFO's data would be lost
    // if it were opened once to check it and again to read it.
    m_fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
      *problem = std::strerror(errno);
      return false;
    }
    struct stat st {};
    if (fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      *problem = std::strerror(EISDIR);
      return false;
    }
    return true;
  }

  enum class Read { kUrl, kTooLong, kEnd, kError };

  // The next URL, trimmed of blanks; kTooLong for a line past the limit
  // (line_number() says which), kError with `problem` set when a read fails.
  Read Next(std::string* url, std::string* problem) {
    for (;;) {
      std::string line;
      bool tooLong = false;
      bool sawAny = false;
      for (;;) {
        if (m_at == m_filled && !Fill(problem)) {
          if (!problem->empty()) return Read::kError;
          if (!sawAny) return Read::kEnd;
          break;  // a last line without its line end
        }
        sawAny = true;
        const char* begin = m_buffer + m_at;
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', m_filled - m_at));
        const size_t take = newline != nullptr ? static_cast<size_t>(newline - begin) : m_filled - m_at;
        if (!tooLong && line.size() + take > kMaxUrlLineBytes) {
          tooLong = true;
          line.clear();
          line.shrink_to_fit();
        }
        if (!tooLong) line.append(begin, take);
        m_at += take;
        if (newline != nullptr) {
          ++m_at;
          break;
        }
      }
      ++m_line;
      if (tooLong) return Read::kTooLong;
      const size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') continue;
      const size_t last = line.find_last_not_of(" \t\r");
      *url = line.substr(first, last - first + 1);
      return Read::kUrl;
    }
  }

  // The number of the line Next read last, from 1.
  size_t line_number() const { return m_line; }

 private:
  // More bytes into the buffer; false at the end (problem empty) or on an
  // error (problem set).
  bool Fill(std::string* problem) {
    m_at = 0;
    m_filled = 0;
    for (;;) {
      const ssize_t n = read(m_fd, m_buffer, sizeof m_buffer);
      if (n > 0) {
        m_filled = static_cast<size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno != EINTR) {
        *problem = std::strerror(errno);
        return false;
      }
    }
  }

  int m_fd { -1 };
  char m_buffer[65536];
  size_t m_at { 0 };
  size_t m_filled { 0 };
  size_t m_line { 0 };
};

// The local file a plain --pac path names, checked here so that the error
// names it; "" for a URL, which the library fetches and explains itself.
std::string LocalScriptPath(const std::string& pac) {
  return pac.find("://") == std::string::npos ? pac : std::string();
}

std::string EntryText(const ProxyDefStruct& entry) {
  if (entry.host.empty()) return "DIRECT";
  // An IPv6 literal gets its brackets back.
  const bool ipv6 = entry.host.find(':') != std::string::npos;
  return "PROXY " + (ipv6 ? "[" + entry.host + "]" : entry.host) + ":" + std::to_string(entry.port);
}

// An entry as --json shows it: {"type": "DIRECT"} or {"type": "PROXY",
// "host": ..., "port": ...}.
nlohmann::ordered_json EntryJson(const ProxyDefStruct& entry) {
  if (entry.host.empty()) return {{"type", "DIRECT"}};
  return {{"type", "PROXY"}, {"host", entry.host}, {"port", entry.port}};
}

// One URL's line (and for --list and --first its entries), or a result code
// other than 0.
int Evaluate(CWaypost& detector, Mode mode, const char* url, const char* pacUrl, std::string& line,
             nlohmann::ordered_json& entries) {
  switch (mode) {
    case Mode::kRaw: {
      std::vector<char> buffer(4096);
      int size = static_cast<int>(buffer.size());
      int result = detector.GetProxyFromPAC(url, pacUrl, buffer.data(), &size);
      if (result == 1 && size > static_cast<int>(buffer.size())) {
        // Longer than the first guess: ask again with the size it needs.
        buffer.resize(static_cast<size_t>(size));
        result = detector.GetProxyFromPAC(url, pacUrl, buffer.data(), &size);
      }
      if (result == 0) line = buffer.data();
      return result;
    }
    case Mode::kList: {
      Vec<ProxyDefStruct> list;
      const int result = detector.GetProxyFromPAC(url, pacUrl, list);
      if (result != 0) return result;
      for (int i = 0; i < list.count; ++i) {
        line += (i > 0 ? "; " : "") + EntryText(list.data[i]);
        entries.push_back(EntryJson(list.data[i]));
      }
      return 0;
    }
    case Mode::kFirst: {
      char host[1024] = "";
      int port = 0;
      const int result = detector.GetProxyFromPAC(url, host, 1023, &port, pacUrl);
      if (result != 0) return result;
      ProxyDefStruct entry;
      entry.host = host;
      entry.port = port;
      line = EntryText(entry);
      entries.push_back(EntryJson(entry));
      return 0;
    }
  }
  return -99;
}

std::string ErrorMessage(int code) {
  Text message;
  CWaypost::GetProxyErrorCode(code, &message);
  return message.Chars();
}

struct PacOptions {
  std::string pac;
  std::string url;
  std::string urlsFile;
  bool raw{false};
  bool list{false};
  bool first{false};
  bool haveUrl{false};   // --url was given (it may be empty)
  bool haveUrls{false};  // --urls was given
  bool json{false};
};

int RunPac(const PacOptions& options, const GlobalOptions& global) {
  const bool have_urls = options.haveUrls;
  if (options.haveUrl == have_urls) return UsageError("pac", "expected one of --url URL and --urls FILE");
  const Mode mode = options.list ? Mode::kList : options.first ? Mode::kFirst : Mode::kRaw;
  const std::string& pac = options.pac;
  const std::string& url = options.url;
  const std::string& urls_file = options.urlsFile;

  const std::string local = LocalScriptPath(pac);
  if (!local.empty()) {
    const std::string problem = InputFileProblem(local, false);
    if (!problem.empty()) return InputError("pac", local, problem);
  }
  // The first URL is read before anything is fetched: an empty or unreadable
  // list is a usage error.
  UrlLines lines;
  std::string target = url;
  UrlLines::Read first = UrlLines::Read::kUrl;
  if (have_urls) {
    std::string problem;
    if (!lines.Open(urls_file, &problem)) return InputError("pac", urls_file, problem);
    first = lines.Next(&target, &problem);
    if (first == UrlLines::Read::kError) return InputError("pac", urls_file, problem);
    if (first == UrlLines::Read::kEnd) return InputError("pac", urls_file, "no URLs in the list");
  }
  bool saidTooLong = false;
  // A line too long to be a URL fails in step with the others; the reason
  // is given once, with the first such line's number.
  const auto tooLong = [&] {
    if (!options.json) std::printf("\n");
    std::fflush(stdout);
    if (!saidTooLong) {
      std::fprintf(stderr,
                   "waypost pac: %s: line %zu is longer than %zu bytes, the most a browser takes in a URL; "
                   "it is skipped, as is any other such line\n",
                   Shown(urls_file).c_str(), lines.line_number(), UrlLines::kMaxUrlLineBytes);
      saidTooLong = true;
    }
  };
  // The next URL of the list, after `target`; false at its end.
  int readFailure = 0;
  const auto next = [&](UrlLines::Read read) {
    std::string problem;
    for (;; read = lines.Next(&target, &problem)) {
      if (read == UrlLines::Read::kUrl) return true;
      if (read == UrlLines::Read::kTooLong) {
        tooLong();
        readFailure = kExitError;
        continue;
      }
      if (read == UrlLines::Read::kError) {
        std::fprintf(stderr, "waypost pac: %s: %s\n", Shown(urls_file).c_str(), problem.c_str());
        readFailure = kExitError;
      }
      return false;
    }
  };
  const auto advance = [&] {
    if (!have_urls) return false;
    std::string problem;
    return next(lines.Next(&target, &problem));
  };

  CWaypost detector(CurlDownload, nullptr);
  // Re-checks of a kept script ask "only if changed".
  detector.SetConditionalDownload(CurlConditionalDownload);
  // Without -v the diagnostics are kept, to explain a failure in one line;
  // --json keeps them for its objects.
  DiagnosticCapture capture;
  detector.AttachDebugDialog(global.verbose && !options.json ? nullptr : &capture);
  // One started script answers every URL of the run; an edit to the file
  // between URLs is still seen.
  detector.KeepLocalScripts(true);
  // One object per URL: the answer (or null), the entries for --list and
  // --first, the result code and its meaning, the script that decided.
  const auto printJson = [&](const std::string& target, int result, const std::string& line,
                             const nlohmann::ordered_json& entries, const std::string& reason, const char* source) {
    nlohmann::ordered_json out = {{"url", target}, {"result", result}};
    out["meaning"] = result == 0 ? std::string("answered") : ErrorMessage(result) + (reason.empty() ? "" : ": " + reason);
    out["answer"] = result == 0 ? nlohmann::ordered_json(line) : nlohmann::ordered_json();
    if (mode != Mode::kRaw) out["list"] = result == 0 ? entries : nlohmann::ordered_json();
    out["source"] = source;
    if (global.verbose) out["diagnostics"] = capture.Lines();
    PrintJsonLine(out);
  };

  std::string script = ScriptUrl(pac);
  char* pacUrl = detector.GetProxyPACURL(script.data());
  if (pacUrl == nullptr) {
    // Only an .ins file that cannot be fetched gets here.
    const std::string reason = capture.FailureReason();
    if (options.json) {
      for (bool more = next(first); more; more = advance()) printJson(target, -2, "", nullptr, reason, script.c_str());
      return kExitError;
    }
    std::fprintf(stderr, "%s%s%s\n", ErrorMessage(-2).c_str(), reason.empty() ? "" : ": ", reason.c_str());
    return kExitError;
  }

  int exit_code = kExitOk;
  bool fetch_failed = false;
  std::string fetch_reason;
  for (bool more = next(first); more; more = advance()) {
    std::string line;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // A script that could not be fetched fails every URL; fetching it again
    // for each would only multiply the wait.
    capture.Clear();
    const int result = fetch_failed ? -2 : Evaluate(detector, mode, target.c_str(), pacUrl, line, entries);
    if (result == -2 && !fetch_failed) {
      fetch_failed = true;
      fetch_reason = capture.FailureReason();
    }
    if (options.json) {
      printJson(target, result, line, entries, result == -2 ? fetch_reason : capture.FailureReason(), pacUrl);
      if (result != 0) exit_code = kExitError;
      continue;
    }
    if (result == 0) {
      std::printf("%s\n", Shown(line).c_str());
    } else {
      const std::string reason = result == -2 ? fetch_reason : capture.FailureReason();
      const std::string message = ErrorMessage(result) + (reason.empty() ? "" : ": " + reason);
      // An empty line keeps the answers in step with the URLs.
      if (have_urls) std::printf("\n");
      std::fflush(stdout);
      if (have_urls) {
        std::fprintf(stderr, "%s: %s\n", Shown(target).c_str(), message.c_str());
      } else {
        std::fprintf(stderr, "%s\n", message.c_str());
      }
      exit_code = kExitError;
    }
  }
  delete[] pacUrl;
  return exit_code != kExitOk ? exit_code : readFailure;
}

}  // namespace

Subcommand AddPac(CLI::App& parent, GlobalOptions& global) {
  auto options = std::make_shared<PacOptions>();
  CLI::App* app = parent.add_subcommand("pac", "What a proxy auto-config script answers for URLs (GetProxyFromPAC)");
  app->add_option("--pac", options->pac,
                  "The script: a file, a file:// or http(s):// URL, or an .ins file that names it")
      ->type_name("FILE|URL")
      ->required();
  CLI::Option* url = app->add_option("--url", options->url, "The URL to ask about")->type_name("URL");
  CLI::Option* urls = app->add_option("--urls", options->urlsFile,
                                      "A file of URLs, one a line (blank lines and lines starting with # are "
                                      "skipped); - reads standard input")
                          ->type_name("FILE");
  url->excludes(urls);
  CLI::Option* raw = app->add_flag("--raw", options->raw, "Print the script's answer as it is (the default)");
  CLI::Option* list = app->add_flag("--list", options->list, "Print the entries the library reads from the answer");
  CLI::Option* first = app->add_flag("--first", options->first, "Print only the first entry");
  raw->excludes(list)->excludes(first);
  list->excludes(first);
  AddJsonFlag(*app, options->json);
  AddVerboseFlag(*app, global);
  app->footer(
      "Prints one line per URL; a URL whose answer fails gets an empty line and its error on standard error, "
      "and the exit status is then 4. All URLs share one download of the script.");
  return {app, [options, &global, url, urls] {
            options->haveUrl = url->count() > 0;
            options->haveUrls = urls->count() > 0;
            return RunPac(*options, global);
          }};
}

}  // namespace waypost::tool
