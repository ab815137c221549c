// Classification of failure codes. The numbers are those of GetProxyFromPAC
// (0 success, -1 configuration, -2 download, ...); every other value, the -99
// of a busy detector and GetProxy's 1 included, is a detection error.
#include "waypost/core/result_codes.h"
#include "waypost/core/detector.h"

namespace {

struct CodeClass {
  int code;
  GetProxyError error;
  const char* format;
};

constexpr CodeClass kCodes[] = {
    {waypost::kConfigurationError, GPE_ConfigurationError, "Configuration Error (%d)"},
    {waypost::kDownloadFailed, GPE_DownloadError, "Failed to download configuration file (%d)"},
    {waypost::kDownloadInvalidHostname, GPE_DownloadError,
     "Failed to download configuration file - invalid hostname (%d)"},
    {waypost::kReservedConfigurationError4, GPE_ConfigurationError, "Configuration Error (%d)"},
    {waypost::kReservedConfigurationError5, GPE_ConfigurationError, "Configuration Error (%d)"},
    {waypost::kParseError, GPE_ParseError, "Failed to parse configuration file (%d)"},
    {waypost::kReservedParseError7, GPE_ParseError, "Failed to parse configuration file (%d)"},
    {waypost::kReservedParseError8, GPE_ParseError, "Failed to parse configuration file (%d)"},
};

}  // namespace

GetProxyError CWaypost::GetProxyErrorCode(int code, Text* message) {
  if (code == waypost::kScriptAnswered) {
    if (message != nullptr) message->Empty();
    return GPE_NoError;
  }
  GetProxyError error = GPE_DetectionError;
  const char* format = "Error detecting proxy (%d)";
  for (const CodeClass& entry : kCodes) {
    if (entry.code == code) {
      error = entry.error;
      format = entry.format;
      break;
    }
  }
  // The formats are our own constants; the format attribute cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (message != nullptr) message->Format(format, code);
#pragma GCC diagnostic pop
  return error;
}
