// Mozilla's proxy settings as a configuration source (the rules, by example,
// open mozilla.cc).
#ifndef WAYPOST_BROWSERS_MOZILLA_H_
#define WAYPOST_BROWSERS_MOZILLA_H_

#include "waypost/core/proxy_source.h"

namespace waypost {

class MozillaSource : public ProxySource {
 public:
  const char* Name() const override { return "Mozilla"; }
  ProxyAnswer Detect(const ProxyRequest& request, SourceServices& services) override;
};

}  // namespace waypost

#endif  // WAYPOST_BROWSERS_MOZILLA_H_
