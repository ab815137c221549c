// A proxy as a setting writes it, cut into its parts before a reading
// decides what they mean:
//   "http://user:secret@Proxy.Example:3128/"  -> scheme "http", host "Proxy.Example", port 3128
//   "[2001:db8::1]:3128"                       -> scheme "", host "2001:db8::1", port 3128
//   "proxy.example"                            -> scheme "", host "proxy.example", no port
// The user information is dropped (it never reaches an answer or a line of
// the diagnostics); the authority ends at '/', '?' or '#'.
#ifndef WAYPOST_SOURCES_PROXY_TEXT_H_
#define WAYPOST_SOURCES_PROXY_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace waypost::sources {

struct ProxyText {
  std::string scheme;  // lower case; "" when none is written
  std::string host;    // as written, brackets removed
  std::optional<int> port;
  bool blank = false;  // a blank inside the text ("host 3128", as older KDE writes)
};

// nullopt when no host is left, a character a host name cannot hold is in
// it, or a port is written that is not 1-65535.
[[nodiscard]] std::optional<ProxyText> SplitProxyText(std::string_view text);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_PROXY_TEXT_H_
