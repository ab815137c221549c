// The shared parts of the source seam: formatting a diagnostics line only
// when someone listens, and the steps every reader takes around a script.
#include "waypost/core/proxy_source.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "waypost/core/detector.h"
#include "waypost/util/strings.h"

namespace waypost {

std::string AddMissingScriptScheme(std::string url, Diagnostics& diagnostics, const char* addedLine) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "file://")) {
    diagnostics.Line(addedLine, 0);
    url.insert(0, "http://");
  }
  return url;
}

ProxyAnswer ScriptFailed(int code, const ScriptOptions& options, Diagnostics& diagnostics) {
  if (options.describe_failure) {
    Text text;
    CWaypost::GetProxyErrorCode(code, &text);
    diagnostics.Report("GetProxyFromPAC returned %d, '%s'", code, text.Chars());
  } else {
    diagnostics.Report("GetProxyFromPAC returned %d", code);
  }
  return ProxyAnswer::Failure(code == kScriptUnusable ? kUndetermined : code);
}

std::string CutToHostSize(std::string_view host, int hostSize) {
  return std::string(host.substr(0, static_cast<size_t>(std::max(hostSize, 0))));
}

ProxyAnswer AnswerForList(const char* who, const ProxyEntryList& list, const ProxyRequest& request,
                          Diagnostics& diagnostics) {
  if (list.empty() || list.front().kind == ProxyKind::kDirect) {
    ProxyAnswer answer = ProxyAnswer::Direct();
    if (!list.empty()) answer.entries = list;
    return answer;
  }
  const ProxyEntry& entry = list.front();
  const std::string words = FormatProxyEntry(entry);
  if (entry.kind != ProxyKind::kHttp) {
    // SOCKS is not theirs, and to a proxy that expects TLS plain HTTP would
    // fail and send the credentials in the clear. The list keeps the entry.
    if (entry.kind == ProxyKind::kHttps) {
      diagnostics.Report(
          "%s: the proxy is spoken to over TLS (%s); GetProxy hands out plain HTTP proxies: "
          "undetermined",
          who, words.c_str());
    } else {
      diagnostics.Report("%s: only a SOCKS proxy is set (%s); GetProxy hands out HTTP proxies: undetermined", who,
                         words.c_str());
    }
    ProxyAnswer answer = ProxyAnswer::Undetermined();
    answer.entries = list;
    return answer;
  }
  diagnostics.Report("Manual proxy detected: %s", words.c_str());
  ProxyAnswer answer{kAnswered, CutToHostSize(entry.host, request.host_size), entry.port, list, {}, {}};
  return answer;
}

void Diagnostics::Report(const char* format, ...) {
  if (!Enabled()) return;
  va_list args;
  va_start(args, format);
  char small[256];
  std::string big;
  const char* line = waypost::FormatLine(small, big, format, args);
  va_end(args);
  if (line != nullptr) Line(line, 0);
}

}  // namespace waypost
