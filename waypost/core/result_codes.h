// Every result code the library hands out, one list, a line each. Numbers are
// given to hosts and never reused.
//
//   GetProxy            kAnswered (proxy, or empty host and port 0 for
//                       direct), kUndetermined, or a negative code below
//   GetProxyFromPAC     kScriptAnswered, kScriptUnusable, or a negative code
//
// GetProxyErrorCode (result_codes.cc) classifies the negative codes by a
// table that names them from this list.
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
constexpr int kConfigurationError = -1;           // QUORIN_INSTALL unset; a reader's unusable settings
constexpr int kDownloadFailed = -2;               // the script could not be fetched
constexpr int kDownloadInvalidHostname = -3;      // the script's host name is invalid
constexpr int kReservedConfigurationError4 = -4;  // not returned; classified for hosts that test it
constexpr int kReservedConfigurationError5 = -5;  // not returned; classified for hosts that test it
constexpr int kParseError = -6;                   // the configuration file cannot be parsed
constexpr int kReservedParseError7 = -7;          // not returned; classified for hosts that test it
constexpr int kReservedParseError8 = -8;          // not returned; classified for hosts that test it
constexpr int kFailed = -99;                      // bad argument, busy detector, or the script call failed

}  // namespace waypost

#endif  // WAYPOST_CORE_RESULT_CODES_H_
