// Request composition. Each format of the original step-by-step composition
// ("GET %s HTTP/1.1\r\n", "%sHost: %s\r\n\r\n", ...) becomes an append.
#include "waypost/debugtool/test_request.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "waypost/auth/base64.h"

namespace waypost {

std::string MakeCredentialToken(std::string_view user, std::string_view password) {
  if (user.empty()) return {};
  std::string pair;
  pair.reserve(user.size() + 1 + password.size());
  pair.append(user).append(":").append(password);
  std::vector<char> encoded((pair.size() + 2) / 3 * 4 + 1, '\0');
  const int n = Base64Encode(reinterpret_cast<const unsigned char*>(pair.data()),
                             static_cast<unsigned int>(pair.size()), encoded.data());
  // The clear text holds the password: leave no copy of it in freed memory.
  WipeSecret(pair);
  std::string token(encoded.data(), n > 0 ? static_cast<size_t>(n) : 0);
  explicit_bzero(encoded.data(), encoded.size());
  return token;
}

std::string ComposeOriginRequest(std::string_view host, std::string_view path) {
  std::string request = "GET ";
  if (path.empty() || path.front() != '/') request += '/';
  request.append(path).append(" HTTP/1.1\r\n");
  request.append("Host: ").append(host).append("\r\n\r\n");
  return request;
}

std::string ComposeAuthorizedProxyRequest(std::string_view testUrl, std::string_view scheme,
                                          std::string_view credentials, std::string_view host) {
  // Sized once, so that no reallocation leaves a copy of the credentials
  // behind in freed memory; the caller wipes the request after sending it.
  std::string request;
  request.reserve(64 + testUrl.size() + scheme.size() + credentials.size() + host.size());
  request = "GET ";
  request.append(testUrl).append(" HTTP/1.1\r\n");
  if (!credentials.empty()) {
    request.append("Proxy-Authorization: ").append(scheme).append(" ").append(credentials).append("\r\n");
  }
  request.append("Host: ").append(host).append("\r\n\r\n");
  return request;
}

std::string ComposeProxyRequest(std::string_view testUrl, std::string_view token, std::string_view host) {
  return ComposeAuthorizedProxyRequest(testUrl, "Basic", token, host);
}

void WipeSecret(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

}  // namespace waypost
