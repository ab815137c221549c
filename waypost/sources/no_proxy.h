// Which URLs go around the proxy: the exception lists of the environment
// (no_proxy), GNOME (ignore-hosts) and KDE (NoProxyFor), read with curl's
// conventions so that a list means the same thing wherever the user wrote it.
//
//   entry                 matches                            does not match
//   *                     every host
//   example.com           example.com, www.example.com       nonexample.com
//   .example.com          example.com, www.example.com       nonexample.com
//   *.example.com         (the same as .example.com)
//   *.corp.*              a.corp.example (a pattern: '*' is any text)
//   example.com:8080      http://example.com:8080/           http://example.com/
//   192.168.1.10          http://192.168.1.10/               http://host.lan/ (names are not resolved)
//   10.0.0.0/8            http://10.1.2.3/
//   ::1, [::1]            http://[::1]/
//   2001:db8::/32         http://[2001:db8:5::1]/
// Names compare without case, a trailing dot ignored. Entries are separated
// by commas or blanks; an entry that is none of these (a bad CIDR block) is
// skipped.
#ifndef WAYPOST_SOURCES_NO_PROXY_H_
#define WAYPOST_SOURCES_NO_PROXY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waypost/core/host_match.h"
#include "waypost/core/request_url.h"

namespace waypost {

class NoProxyRules {
 public:
  NoProxyRules() = default;
  // A list as the environment writes it ("localhost,.corp.example 10.0.0.0/8").
  static NoProxyRules Parse(std::string_view list);
  // no_proxy as curl reads it: '*' means every host only as the whole value;
  // as one entry of a longer list ("localhost,*") it is a name no host has.
  static NoProxyRules ParseEnvironment(std::string_view list);
  // Entries one by one, as GSettings hands them.
  static NoProxyRules FromEntries(const std::vector<std::string>& entries);

  bool Matches(const UrlTarget& target) const;
  bool Empty() const { return m_rules.empty(); }

 private:
  struct Rule {
    enum class Kind { kAll, kName, kPattern, kAddress } kind = Kind::kName;
    std::string name;         // kName: without leading "." or "*."; kPattern: the pattern
    unsigned char bytes[16]{};  // kAddress
    int family = 0;           // kAddress: AF_INET or AF_INET6
    int prefix_bits = 0;      // kAddress
    int port = 0;             // 0: any port
  };
  static NoProxyRules Parse(std::string_view list, bool starEntries);
  void Add(std::string_view entry);

  std::vector<Rule> m_rules;
};

}  // namespace waypost

#endif  // WAYPOST_SOURCES_NO_PROXY_H_
