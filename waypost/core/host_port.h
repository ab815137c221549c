// One reading of "host:port" for every place that takes a proxy's host and
// port from a setting (registry values, prefs, environment variables, desktop
// settings, script answers), so that they all agree on what is understood:
//
//   "proxy.corp.example:8080"          -> scheme ""       host proxy.corp.example  port 8080
//   "http://proxy.corp.example:8080"   -> scheme "http"   host proxy.corp.example  port 8080
//   "SOCKS5://socks.example:1080"      -> scheme "socks5" host socks.example       port 1080
//   "[2001:db8::1]:8080"               -> scheme ""       host 2001:db8::1         port 8080
//   "http://proxy.example:3128/"       -> host proxy.example port 3128 (a path is ignored, as
//   "proxy.example:3128/wpad?x#y"         browsers and curl ignore it in a proxy setting)
//   "user:secret@proxy.example:3128"   -> host proxy.example port 3128 (user information dropped)
//   "proxy.example", "proxy.example:"  -> host proxy.example port 0 (no port given; the caller
//                                         decides whether a default applies)
//   "2001:db8::1"                      -> host 2001:db8::1 port 0 (a bare IPv6 literal; a
//                                         port needs brackets: "2001:db8::1:8080" is one address)
//
// Not understood (nullopt):
//   "proxy:0", "proxy:65536", "proxy:83616", "proxy:-47396", "proxy:80x", "proxy: 80"
//                                         (a port is 1-65535, digits only)
//   "", ":8080", "http://", "[]:80"     (no host)
//   "[2001:db8::1", "[2001:db8::1]x"    (a bracket left open, text after it)
//   "2001:db8::1:8080x", "a:b:c"        (several colons without brackets, not IPv6)
//   "pro xy:80", "proxy\r\nX: y:80"     (blanks or control characters inside the host)
//   "://proxy:80", "ht tp://proxy:80"   (an empty or malformed scheme)
// Blanks around the whole text are ignored.
#ifndef WAYPOST_CORE_HOST_PORT_H_
#define WAYPOST_CORE_HOST_PORT_H_

#include <optional>
#include <string>
#include <string_view>

namespace waypost {

struct HostPort {
  std::string scheme;  // lower case, without "://"; empty when the text has none
  std::string host;    // as written (case kept); an IPv6 literal without brackets
  int port = 0;        // 1-65535, or 0 when the text names no port

  bool operator==(const HostPort& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

// Reads `text` as described above.
[[nodiscard]] std::optional<HostPort> ParseHostPort(std::string_view text);

// A proxy's host as the browsers canonicalize it before they connect: an
// IPv6 literal or an ASCII name as it is, a name beyond ASCII in its IDNA
// form (platform/idna.h); nullopt for a host no browser connects to: one
// with a character a host never holds (blanks, controls, any of
// "#%/<>?@[\]^|", ':' outside an IPv6 literal) or a name IDNA refuses.
//   "proxy.corp.example" -> "proxy.corp.example"
//   "f\u00fcpy"          -> "xn--fpy-hoa"
//   "%%", "a\u200Cb"     -> nullopt
[[nodiscard]] std::optional<std::string> ProxyHostForWire(std::string_view host);

// Reads a port number: digits only, 1-65535. "8080" -> 8080; "0", "65536",
// "-1", "+80", "80 ", "" -> nullopt.
[[nodiscard]] std::optional<int> ParsePort(std::string_view text);

}  // namespace waypost

#endif  // WAYPOST_CORE_HOST_PORT_H_
