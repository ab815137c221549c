// Waypost: which proxy would the user's browser use for this URL?
//
// The one header a host application includes. It declares the detector
// (CWaypost), the string and array types that cross the interface (Text, Vec,
// ProxyDefStruct), the result classes (GetProxyError), the download callback
// types, and the NTLM and Base64 helpers.
#ifndef WAYPOST_WAYPOST_H_
#define WAYPOST_WAYPOST_H_

#include "waypost/auth/base64.h"
#include "waypost/auth/ntlm.h"
#include "waypost/core/detector.h"
#include "waypost/pac/proxy_def.h"
#include "waypost/util/text.h"
#include "waypost/util/vec.h"

#endif  // WAYPOST_WAYPOST_H_
