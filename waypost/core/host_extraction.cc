// The library's only URL parser, and the exclusion test of Internet Explorer's
// ProxyOverride and Mozilla's no_proxies_on.
//
// Exclusion list entries (separated by ';' or ','), matched case-sensitively:
//   "<local>"        any host name without a dot (an empty host counts too)
//   "*.beta.gamma"   pattern ".beta.gamma": alpha.beta.gamma, not beta.gamma
//   "beta.gamma"     any host containing it, notbeta.gamma.delta included
//   "192.168.*.5"    the inner '*' is literal: matches nothing usual
//   "*"              empty after the stars are dropped: matches nothing
#include <cstring>

#include "waypost/core/detector.h"
#include "waypost/util/strings.h"

namespace {

constexpr size_t kWorkingBufferSize = 1024;
constexpr int kHostBufferChars = 1023;

const char* FindAny(const char* s, const char* set) {
  for (; *s != '\0'; ++s) {
    if (std::strchr(set, *s) != nullptr) return s;
  }
  return s;  // the terminator
}

}  // namespace

bool CWaypost::ExtractHostname(const char* url, char* host, int hostSize, int* port, char* path, int pathSize) {
  if (url == nullptr) return false;
  // Longer URLs are cut to the working buffer, never overrun it.
  char work[kWorkingBufferSize];
  waypost::CopyCut(work, kWorkingBufferSize - 1, url, std::strlen(url));

  const char* colon = std::strchr(work, ':');
  if (colon == nullptr) return false;

  int number = 0;
  if (waypost::StartsWithNoCase(work, "http:")) {
    number = 80;
  } else if (waypost::StartsWithNoCase(work, "https:")) {
    number = 443;
  }

  const char* hostStart = colon + 1;
  while (*hostStart == '/') ++hostStart;
  // The host's first character never ends it.
  const char* hostEnd = *hostStart == '\0' ? hostStart : FindAny(hostStart + 1, ":/?&");
  const char* pathStart = hostEnd;
  if (*hostEnd == ':') {
    const char* portText = hostEnd + 1;
    pathStart = *portText == '\0' ? portText : FindAny(portText + 1, "/?&");
    number = waypost::LeadingInt(portText);
  }

  if (path != nullptr) waypost::CopyCut(path, pathSize, pathStart, std::strlen(pathStart));
  if (host != nullptr) waypost::CopyCut(host, hostSize, hostStart, static_cast<size_t>(hostEnd - hostStart));
  if (port != nullptr) *port = number;
  return true;
}

bool CWaypost::IsInExclusionList(const char* url, char* list) {
  if (url == nullptr) return false;
  char host[kWorkingBufferSize] = "";
  char path[kWorkingBufferSize] = "";
  int port = 0;
  ExtractHostname(url, host, kHostBufferChars, &port, path, kHostBufferChars);
  if (list == nullptr) return false;

  char* cursor = list;
  while (*cursor != '\0') {
    // Cut the next token in place.
    char* token = cursor;
    char* end = token + std::strcspn(token, ";,");
    cursor = *end != '\0' ? end + 1 : end;
    *end = '\0';
    if (*token == '\0') continue;

    if (std::strstr(token, "<local>") != nullptr) {
      if (std::strchr(host, '.') == nullptr) {
        ProxyDebugMessage("Proxy bypassed because server is local address (browser config).", 0);
        return true;
      }
      continue;
    }

    while (*token == ' ') ++token;
    char* last = token + std::strlen(token);
    while (last > token && last[-1] == ' ') --last;
    *last = '\0';
    if (*token == '*') ++token;
    last = token + std::strlen(token);
    if (last > token && last[-1] == '*') last[-1] = '\0';
    if (*token != '\0' && std::strstr(host, token) != nullptr) {
      Report("Proxy bypassed because server matches exclusion list: '%s'", token);
      return true;
    }
  }
  return false;
}
