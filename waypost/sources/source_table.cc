// The table of configuration sources: one row per SourceId (proxy_source.h).
// A new source adds its value there and its row here.
#include <memory>

#include "waypost/browsers/mozilla.h"
#include "waypost/browsers/netscape.h"
#include "waypost/core/ie_settings.h"
#include "waypost/core/proxy_source.h"

namespace waypost {

std::unique_ptr<ProxySource> MakeProxySource(SourceId id) {
  switch (id) {
    case SourceId::kInternetExplorer:
      return std::make_unique<InternetExplorerSource>();
    case SourceId::kNetscape:
      return std::make_unique<NetscapeSource>();
    case SourceId::kMozilla:
      return std::make_unique<MozillaSource>();
  }
  // Every value has its row above; an unknown one answers nothing.
  return std::make_unique<InternetExplorerSource>();
}

}  // namespace waypost
