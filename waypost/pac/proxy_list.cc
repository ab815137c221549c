// Answers are read the way Firefox and Chromium read them: a client that can
// use the second entry of "SOCKS s:1080; PROXY p:8080;" uses it, and an
// element the reader does not understand is dropped instead of turning the
// whole answer into a direct connection.
#include "waypost/pac/proxy_list.h"

#include <climits>
#include <cstring>
#include <optional>

#include "waypost/core/host_port.h"
#include "waypost/util/strings.h"

namespace waypost::pac {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

struct Keyword {
  const char* word;
  ProxyKind kind;          // kDirect for DIRECT; SOCKS is decided by the caller
  int default_port;        // when the entry names none
  const char* schemes[3];  // the schemes an entry of this kind may carry
};

// "SOCKS" is filled in by ReadPacAnswer.
const Keyword kKeywords[] = {
    {"DIRECT", ProxyKind::kDirect, 0, {nullptr, nullptr, nullptr}},
    {"PROXY", ProxyKind::kHttp, 80, {"http", nullptr, nullptr}},
    {"HTTPS", ProxyKind::kHttps, 443, {"https", nullptr, nullptr}},
    {"SOCKS", ProxyKind::kSocks4, 1080, {"socks", "socks4", "socks5"}},
    {"SOCKS4", ProxyKind::kSocks4, 1080, {"socks4", "socks", nullptr}},
    {"SOCKS5", ProxyKind::kSocks5, 1080, {"socks5", "socks", nullptr}},
};

bool SchemeFits(const Keyword& keyword, const std::string& scheme) {
  if (scheme.empty()) return true;
  for (const char* allowed : keyword.schemes) {
    if (allowed != nullptr && scheme == allowed) return true;
  }
  return false;
}

// One trimmed, non-empty element; nullopt when it is not understood.
std::optional<ProxyEntry> ReadElement(std::string_view element, ProxyKind plain_socks) {
  size_t blank = 0;
  while (blank < element.size() && !IsSpace(element[blank])) ++blank;
  const std::string_view word = element.substr(0, blank);
  const std::string_view rest = TrimSpace(element.substr(blank));
  for (const Keyword& keyword : kKeywords) {
    if (!EqualsNoCase(word, keyword.word)) continue;
    if (keyword.kind == ProxyKind::kDirect) {
      if (!rest.empty()) return std::nullopt;
      return ProxyEntry{};
    }
    if (rest.empty()) return std::nullopt;
    std::optional<HostPort> hp = ParseHostPort(rest);
    if (!hp || !SchemeFits(keyword, hp->scheme)) return std::nullopt;
    // "PROXY f\u00fcpy:85" is xn--fpy-hoa:85, "PROXY %%" nothing.
    std::optional<std::string> host = ProxyHostForWire(hp->host);
    if (!host) return std::nullopt;
    ProxyEntry entry;
    entry.kind = std::strcmp(keyword.word, "SOCKS") == 0 ? plain_socks : keyword.kind;
    entry.host = std::move(*host);
    entry.port = hp->port != 0 ? hp->port : keyword.default_port;
    return entry;
  }
  return std::nullopt;
}

}  // namespace

PacAnswer ReadPacAnswer(std::string_view answer, ProxyKind plain_socks) {
  PacAnswer read;
  size_t start = 0;
  for (;;) {
    const size_t semicolon = answer.find(';', start);
    const std::string_view element = TrimSpace(
        answer.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start));
    if (!element.empty()) {
      if (std::optional<ProxyEntry> entry = ReadElement(element, plain_socks)) {
        read.entries.push_back(std::move(*entry));
      } else {
        read.not_understood.emplace_back(element);
      }
    }
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  return read;
}

const ProxyEntry* FirstHttpEntry(const ProxyEntryList& entries) {
  for (const ProxyEntry& entry : entries) {
    if (entry.kind == ProxyKind::kHttp || entry.kind == ProxyKind::kDirect) return &entry;
  }
  return nullptr;
}

std::string DescribeAnswer(std::string_view answer, const PacAnswer& read) {
  std::string out = "'";
  out.append(answer.data(), answer.size());
  out += "'";
  for (size_t i = 0; i < read.not_understood.size(); ++i) {
    out += i == 0 ? " (not understood: '" : "', '";
    out += read.not_understood[i];
  }
  if (!read.not_understood.empty()) out += "')";
  return out;
}

int AppendProxyEntries(std::string_view answer, Vec<ProxyDefStruct>& list) {
  int appended = 0;
  for (const ProxyEntry& entry : ReadPacAnswer(answer).entries) {
    if (entry.kind != ProxyKind::kHttp && entry.kind != ProxyKind::kDirect) continue;
    ProxyDefStruct def;
    def.host = entry.host;
    def.port = entry.port;
    list.Add(def);
    ++appended;
  }
  return appended > 0 ? 0 : 1;
}

int CopyAnswer(std::string_view answer, char* buffer, int* size) {
  const int needed = answer.size() >= static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(answer.size()) + 1;
  const bool fits = buffer != nullptr && size != nullptr && *size > static_cast<int>(answer.size()) &&
                    answer.size() < static_cast<size_t>(INT_MAX);
  if (fits) {
    std::memcpy(buffer, answer.data(), answer.size());
    buffer[answer.size()] = '\0';
  }
  if (size != nullptr) *size = needed;
  return fits ? 0 : 1;
}

}  // namespace waypost::pac
