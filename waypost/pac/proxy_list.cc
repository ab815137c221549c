// Answer parsing follows the classic reader rather than a browser's: elements
// that are not understood still produce an entry (empty host, port 0) and turn
// the result into 1, so callers can tell a SOCKS-only answer from a direct one.
#include "waypost/pac/proxy_list.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace waypost::pac {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The decimal number at the start of `text` (after blanks and a sign) into
// *port; *port is untouched when there is none. Out-of-range numbers are
// clamped instead of overflowing.
void ReadPort(const std::string& text, int* port) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  if (end == start) return;
  if (value > INT_MAX) {
    *port = INT_MAX;
  } else if (value < INT_MIN) {
    *port = INT_MIN;
  } else {
    *port = static_cast<int>(value);
  }
}

// One element; false when it is neither "DIRECT" nor a "PROXY" entry.
bool ReadElement(std::string_view element, ProxyDefStruct& entry) {
  if (element == "DIRECT") {
    entry.port = 0;
    return true;
  }
  if (element.find("PROXY") == std::string_view::npos) {
    entry.port = 0;
    return false;
  }
  std::string_view text = element.substr(5);  // past the keyword
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    ReadPort(std::string(text.substr(colon + 1)), &entry.port);
    text = text.substr(0, colon);
  }
  entry.host = std::string(Trim(text));
  return true;
}

}  // namespace

int AppendProxyEntries(std::string_view answer, Vec<ProxyDefStruct>& list) {
  int result = 0;
  size_t start = 0;
  for (;;) {
    const size_t semicolon = answer.find(';', start);
    const std::string_view element =
        Trim(answer.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start));
    ProxyDefStruct entry;
    if (!ReadElement(element, entry)) result = 1;
    list.Add(entry);
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  return result;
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
