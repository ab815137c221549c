// The exclusion-list matchers (see bypass_list.h for the rules by example).
#include "waypost/core/bypass_list.h"

#include <algorithm>

namespace waypost {

namespace {

// Netscape's test holds the destination's host in 200 bytes.
constexpr size_t kNetscapeHostChars = 199;

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

// The first entry of `list`, cut at `separator`, that occurs in `host` once
// its leading white space is dropped. Empty pieces and entries of white space
// alone match nothing; trailing white space stays part of the entry.
std::optional<std::string> EntryInHost(std::string_view list, char separator, std::string_view host) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view entry = list.substr(start, end - start);
    start = end + 1;
    const size_t first = entry.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) continue;
    entry.remove_prefix(first);
    if (host.find(entry) != std::string_view::npos) return std::string(entry);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExclusionMatch> FindExclusion(std::string_view host, std::string_view list, bool hostCut) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find_first_of(";,", start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view token = list.substr(start, end - start);
    start = end + 1;
    if (token.empty()) continue;

    if (token.find("<local>") != std::string_view::npos) {
      if (!hostCut && host.find('.') == std::string_view::npos) return ExclusionMatch{true, std::string()};
      continue;
    }

    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (!token.empty() && token.front() == '*') token.remove_prefix(1);
    if (!token.empty() && token.back() == '*') token.remove_suffix(1);
    if (!token.empty() && host.find(token) != std::string_view::npos) {
      return ExclusionMatch{false, std::string(token)};
    }
  }
  return std::nullopt;
}

std::string NetscapeUrlHost(std::string_view url) {
  const size_t marker = url.find("://");
  if (marker == std::string_view::npos) return std::string();
  std::string_view rest = url.substr(marker + 3);
  rest = rest.substr(0, std::min(rest.find_first_of("/:"), kNetscapeHostChars));
  return std::string(rest);
}

std::optional<std::string> FindNoProxyEntry(std::string_view host, std::string_view list) {
  if (host.empty()) return std::nullopt;
  if (list.find(host) != std::string_view::npos) return std::string(host);
  if (std::optional<std::string> entry = EntryInHost(list, ',', host)) return entry;
  return EntryInHost(list, ';', host);
}

}  // namespace waypost
