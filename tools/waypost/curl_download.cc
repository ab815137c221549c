#include "curl_download.h"

namespace waypost::tool {

bool CurlDownload(const char*, std::string&, std::string& detail) {
  detail = "downloads are not available in this build";
  return false;
}

}  // namespace waypost::tool
