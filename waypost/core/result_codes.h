// Every result code the library hands out, one list, a line each. Numbers are
// given to hosts and never reused.
//
//   GetProxy            kAnswered (proxy, or empty host and port 0 for
//                       direct), kUndetermined, or a negative code below
//   GetProxyFromPAC     kScriptAnswered, kScriptUnusable, or a negative code
//
// GetProxyErrorCode (result_codes.cc) classifies the negative codes by the
// table kResultClasses, which names them from this list.
#ifndef WAYPOST_CORE_RESULT_CODES_H_
#define WAYPOST_CORE_RESULT_CODES_H_

namespace waypost {

// GetProxy and every configuration source.
constexpr int kAnswered = 1;      // host and port hold the answer
constexpr int kUndetermined = 0;  // nothing usable was found

// GetProxyFromPAC.
constexpr int kScriptAnswered = 0;  // the script answered
constexpr int kScriptUnusable = 1;  // the answer did not fit, or was not understood

// Failures (negative; GetProxyFromPAC's numbers, shared with GetProxy).
constexpr int kConfigurationError = -1;      // QUORIN_INSTALL unset; a reader's unusable settings
constexpr int kDownloadFailed = -2;          // the script could not be fetched
constexpr int kDownloadBadHostname = -3;     // the script's host name is invalid
constexpr int kConfigurationErrorAlt4 = -4;  // configuration error (kept for hosts' tables)
constexpr int kConfigurationErrorAlt5 = -5;  // configuration error (kept for hosts' tables)
constexpr int kParseError = -6;              // the script cannot be parsed
constexpr int kParseErrorAlt7 = -7;          // parse error (kept for hosts' tables)
constexpr int kParseErrorAlt8 = -8;          // parse error (kept for hosts' tables)
constexpr int kFailed = -99;                 // bad argument, busy detector, or the script call failed

}  // namespace waypost

#endif  // WAYPOST_CORE_RESULT_CODES_H_
