// One entry of a proxy auto-config answer: a proxy host and port, or an empty
// host for a direct connection.
#ifndef WAYPOST_CORE_PROXY_DEF_H_
#define WAYPOST_CORE_PROXY_DEF_H_

#include <string>

struct ProxyDefStruct {
  std::string host;  // empty for a direct connection
  int port = 80;
};

#endif  // WAYPOST_CORE_PROXY_DEF_H_
