// The library's only URL parser, and the exclusion test of Internet Explorer's
// ProxyOverride and Mozilla's no_proxies_on.
//
// The host is the one a browser would connect to, so that an exclusion list
// never sends a foreign host direct because of how its URL is written:
//   "http://build.corp.example:x@www.evil.example/"  host www.evil.example (user information dropped)
//   "http://www.evil.example#.corp.example/"          host www.evil.example (a fragment ends it)
//   "http://www.evil.example\.corp.example/"         host www.evil.example ('\' reads as '/' for
//                                                     http and https, before any '?' or '#')
//   "http://[abcd::efff]:99/x"                       host abcd::efff, port 99 (no brackets)
//
// The exclusion test matches that host with FindExclusion (bypass_list.h,
// where the list rules are) and says which entry bypassed the proxy.
#include "waypost/core/host_extraction.h"

#include <cstring>
#include <optional>

#include "waypost/core/bypass_list.h"
#include "waypost/core/detector.h"
#include "waypost/core/detector_services.h"
#include "waypost/util/strings.h"

namespace {

constexpr size_t kWorkingBufferSize = 1024;
constexpr int kHostBufferChars = 1023;

// The first of `set` in `s`, or its terminator.
const char* FindAny(const char* s, const char* set) { return s + std::strcspn(s, set); }

// A URL split in place inside its own working copy.
struct UrlParts {
  char work[kWorkingBufferSize];
  const char* hostStart = nullptr;
  const char* hostEnd = nullptr;
  const char* pathStart = nullptr;
  int port = 0;
  // The host or its authority runs to the end of a URL that was cut to the
  // working buffer: what is left is not known to be the host the URL names.
  bool hostCut = false;
};

bool SplitUrl(const char* url, UrlParts* parts) {
  // Longer URLs are cut to the working buffer, never overrun it.
  const size_t length = std::strlen(url);
  char* work = parts->work;
  waypost::CopyCut(work, kWorkingBufferSize - 1, url, length);
  const bool urlCut = length > kWorkingBufferSize - 1;

  char* colon = std::strchr(work, ':');
  if (colon == nullptr) return false;

  int number = 0;
  bool special = false;
  if (waypost::StartsWithNoCase(work, "http:")) {
    number = 80;
    special = true;
  } else if (waypost::StartsWithNoCase(work, "https:")) {
    number = 443;
    special = true;
  }
  if (special) {
    // Browsers read '\' as '/' in http and https URLs, up to the query.
    for (char* c = colon + 1; *c != '\0' && *c != '?' && *c != '#'; ++c) {
      if (*c == '\\') *c = '/';
    }
  }

  const char* hostStart = colon + 1;
  while (*hostStart == '/') ++hostStart;
  // User information ends at the authority's last '@'; the authority ends at
  // a path, query or fragment (not at ':' or '&', which may be inside it).
  const char* authorityEnd = hostStart + std::strcspn(hostStart, "/?#");
  for (const char* c = authorityEnd; c > hostStart; --c) {
    if (c[-1] == '@') {
      hostStart = c;
      break;
    }
  }
  // An IPv6 literal is the text inside its brackets, as browsers hand it to
  // a script; its port follows the ']'. A '[' without its ']' inside the
  // authority is read as any other host.
  const char* bracket = *hostStart == '[' ? std::strchr(hostStart, ']') : nullptr;
  if (bracket != nullptr && bracket >= authorityEnd) bracket = nullptr;
  if (bracket != nullptr) ++hostStart;
  // The host's first character never ends it.
  const char* hostEnd = bracket != nullptr ? bracket : *hostStart == '\0' ? hostStart : FindAny(hostStart + 1, ":/?&#");
  const char* afterHost = bracket != nullptr ? bracket + 1 : hostEnd;
  const char* pathStart = afterHost;
  if (*afterHost == ':') {
    const char* portText = afterHost + 1;
    pathStart = *portText == '\0' ? portText : FindAny(portText + 1, "/?&#");
    number = waypost::LeadingInt(portText);
  }

  parts->hostStart = hostStart;
  parts->hostEnd = hostEnd;
  parts->pathStart = pathStart;
  parts->port = number;
  // Cut inside the authority, a later '@' could have named another host.
  parts->hostCut = urlCut && (*authorityEnd == '\0' || (bracket == nullptr && *hostEnd == '\0'));
  return true;
}

}  // namespace

bool CWaypost::ExtractHostname(const char* url, char* host, int hostSize, int* port, char* path, int pathSize) {
  if (url == nullptr) return false;
  UrlParts parts;
  if (!SplitUrl(url, &parts)) return false;
  if (path != nullptr) waypost::CopyCut(path, pathSize, parts.pathStart, std::strlen(parts.pathStart));
  if (host != nullptr) {
    waypost::CopyCut(host, hostSize, parts.hostStart, static_cast<size_t>(parts.hostEnd - parts.hostStart));
  }
  if (port != nullptr) *port = parts.port;
  return true;
}

namespace waypost {

bool IsInExclusionList(const char* url, std::string_view list, Diagnostics& diagnostics) {
  if (url == nullptr) return false;
  char host[kWorkingBufferSize] = "";
  bool hostCut = false;
  UrlParts parts;
  if (SplitUrl(url, &parts)) {
    const size_t chars = static_cast<size_t>(parts.hostEnd - parts.hostStart);
    waypost::CopyCut(host, kHostBufferChars, parts.hostStart, chars);
    hostCut = parts.hostCut || chars > static_cast<size_t>(kHostBufferChars);
  }

  const std::optional<ExclusionMatch> match = FindExclusion(host, list, hostCut);
  if (!match) return false;
  if (match->local) {
    diagnostics.Line("Proxy bypassed because server is local address (browser config).", 0);
  } else {
    diagnostics.Report("Proxy bypassed because server matches exclusion list: '%s'", match->entry.c_str());
  }
  return true;
}

}  // namespace waypost
