// Classification of failure codes. The numbers are those of GetProxyFromPAC
// (0 success, -1 configuration, -2 download, ...); every other value, the -99
// of a busy detector and GetProxy's 1 included, is a detection error.
#include "waypost/core/detector.h"

namespace {

struct CodeClass {
  int code;
  GetProxyError error;
  const char* format;
};

constexpr CodeClass kCodes[] = {
    {-1, GPE_ConfigurationError, "Configuration Error (%d)"},
    {-2, GPE_DownloadError, "Failed to download configuration file (%d)"},
    {-3, GPE_DownloadError, "Failed to download configuration file - invalid hostname (%d)"},
    {-4, GPE_ConfigurationError, "Configuration Error (%d)"},
    {-5, GPE_ConfigurationError, "Configuration Error (%d)"},
    {-6, GPE_ParseError, "Failed to parse configuration file (%d)"},
    {-7, GPE_ParseError, "Failed to parse configuration file (%d)"},
    {-8, GPE_ParseError, "Failed to parse configuration file (%d)"},
};

}  // namespace

GetProxyError CWaypost::GetProxyErrorCode(int code, Text* message) {
  if (code == 0) {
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
