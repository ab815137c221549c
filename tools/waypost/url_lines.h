// The --urls list of waypost pac and waypost detect:
//
//   UrlLines lines;
//   if (!lines.Open("-", &problem)) ...
//   while (lines.Next(&url, &problem) == UrlLines::Read::kUrl) answer(url);
#ifndef WAYPOST_TOOLS_URL_LINES_H_
#define WAYPOST_TOOLS_URL_LINES_H_

#include <cstddef>
#include <optional>
#include <string>

#include "waypost/core/proxy_entry.h"

namespace waypost::tool {

// The URLs of a --urls file, one a line, read as they are needed, so that a
// list from a pipe is answered as it comes and a huge file is never held
// whole. Blank lines and lines starting with '#' are skipped; "-" reads
// standard input. A line longer than kMaxUrlLineBytes is no URL a browser
// would take: it is skipped without being kept, and counted.
//
// A line "!failed ENTRY" (ENTRY in PAC words: "PROXY p1:3128", "HTTPS h:443",
// "SOCKS5 [2001:db8::1]:1080") is no URL: it tells a long-running run that
// the host could not connect through that proxy (kReport, ENTRY in `url`). No
// URL starts with '!'.
class UrlLines {
 public:
  // Browsers refuse longer URLs (Chromium's kMaxURLChars is 2 MB).
  static constexpr size_t kMaxUrlLineBytes = size_t{2} << 20;

  UrlLines() = default;
  UrlLines(const UrlLines&) = delete;
  UrlLines& operator=(const UrlLines&) = delete;
  ~UrlLines();

  // False, with errno's reason in `problem`, when `name` cannot be read.
  bool Open(const std::string& name, std::string* problem);

  enum class Read { kUrl, kReport, kTooLong, kEnd, kError };

  // The next URL, trimmed of blanks; kReport for a "!failed" line;
  // kTooLong for a line past the limit (line_number() says which), kError
  // with `problem` set when a read fails.
  Read Next(std::string* url, std::string* problem);

  // The number of the line Next read last, from 1.
  size_t line_number() const { return m_line; }

  // Whether a whole next line is read already, so that Next will not wait
  // for input. An answer need not be flushed before one: flushing each
  // answer of a file cost a write call an answer, a sixth of a batch.
  bool LineWaiting() const;

 private:
  // More bytes into the buffer; false at the end (problem empty) or on an
  // error (problem set).
  bool Fill(std::string* problem);

  int m_fd{-1};
  char m_buffer[65536];
  size_t m_at{0};
  size_t m_filled{0};
  size_t m_line{0};
};

// The entry of a "!failed" line: "PROXY h:p", "HTTPS h:p", "SOCKS4 h:p",
// "SOCKS5 h:p" or "SOCKS h:p" (SOCKS4), words without case; an IPv6 host in
// brackets. Nothing for anything else (DIRECT too: it cannot fail as a
// proxy does).
std::optional<ProxyEntry> ParseReportedProxy(const std::string& text);

}  // namespace waypost::tool

#endif  // WAYPOST_TOOLS_URL_LINES_H_
