// Kept for hosts that include the entry type by its first name; the type
// lives with the detector that hands it out.
#ifndef WAYPOST_PAC_PROXY_DEF_H_
#define WAYPOST_PAC_PROXY_DEF_H_

#include "waypost/core/proxy_def.h"

#endif  // WAYPOST_PAC_PROXY_DEF_H_
