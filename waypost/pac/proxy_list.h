// Reading a proxy auto-config answer into proxy entries, and handing an
// answer to a caller's buffer.
#ifndef WAYPOST_PAC_PROXY_LIST_H_
#define WAYPOST_PAC_PROXY_LIST_H_

#include <string_view>

#include "waypost/pac/proxy_def.h"
#include "waypost/util/vec.h"

namespace waypost::pac {

// Appends one entry per ';'-separated element of `answer`, each trimmed of
// white space. Returns 0 when every element was understood, else 1 (all
// elements are appended either way).
//   "PROXY p1:3128; DIRECT" -> (p1, 3128), ("", 0)         result 0
//   "PROXY p1"              -> (p1, 80)                    result 0
//   "PROXY p1:abc"          -> (p1, 80)                    result 0
//   "PROXY p1:-5"           -> (p1, -5)  (no range test)   result 0
//   "SOCKS s:1080"          -> ("", 0)                     result 1
//   "direct", "", "DIRECT;" -> an entry ("", 0) for each element not understood, result 1
// Keywords are case-sensitive; any element containing "PROXY" is read as a
// proxy from its sixth character on.
[[nodiscard]] int AppendProxyEntries(std::string_view answer, Vec<ProxyDefStruct>& list);

// Hands `answer` to a caller's buffer of *size bytes. Returns 0 with the
// answer and its terminator copied when both are given and it fits; else 1
// and nothing copied. Whenever `size` is given it is set to the length plus
// one: with a null buffer this is a size query.
[[nodiscard]] int CopyAnswer(std::string_view answer, char* buffer, int* size);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_PROXY_LIST_H_
