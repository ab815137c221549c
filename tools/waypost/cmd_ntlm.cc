// waypost ntlm: the NTLM messages a host sends to a proxy, for support
// engineers who replay a proxy's NTLM exchange by hand.
//
//   waypost ntlm negotiate --workstation W --domain D
//   waypost ntlm authenticate --domain D --user U --workstation W --challenge TEXT
//
// Each prints one line of Base64, the text after "NTLM " in a
// Proxy-Authorization header. The password is read from standard input, never
// taken from the command line, where other users could read it.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "waypost/auth/base64.h"
#include "waypost/auth/ntlm.h"

namespace waypost::tool {
namespace {

// A security buffer's length is 16 bits: the library refuses longer names.
constexpr size_t kMaxNameLength = 0xFFFF;

// Options of the form "--name value" or "--name=value"; anything else, a
// repeated option or one that is not allowed is a usage error.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                  std::map<std::string, std::string>* values, std::string* error) {
  for (size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool haveValue = false;
    const size_t eq = name.find('=');
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
      haveValue = true;
    }
    if (name == "--password") {
      *error = "the password is read from standard input, not from the command line";
      return false;
    }
    bool known = false;
    for (const std::string& a : allowed) known = known || name == "--" + a;
    if (!known) {
      *error = "unexpected argument '" + name + "'";
      return false;
    }
    if (!haveValue) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (!values->emplace(name.substr(2), value).second) {
      *error = name + " given twice";
      return false;
    }
  }
  for (const std::string& a : allowed) {
    if (values->count(a) == 0) {
      *error = "missing --" + a;
      return false;
    }
  }
  for (const auto& [name, value] : *values) {
    if (value.size() > kMaxNameLength && name != "challenge") {
      *error = "--" + name + " is longer than 65535 bytes";
      return false;
    }
  }
  return true;
}

size_t Base64Size(size_t messageSize) { return 4 * ((messageSize + 2) / 3) + 1; }

// A challenge pasted with its scheme ("NTLM TlRMTVNT...") is taken without it:
// the letters of "NTLM" are Base64 characters and would shift the message.
std::string StripScheme(const std::string& challenge) {
  size_t start = challenge.find_first_not_of(" \t");
  if (start == std::string::npos) return challenge;
  if (challenge.size() - start > 5 && strncasecmp(challenge.c_str() + start, "NTLM", 4) == 0 &&
      (challenge[start + 4] == ' ' || challenge[start + 4] == '\t')) {
    start += 4;
  }
  return challenge.substr(start);
}

// The library takes any text; a support engineer wants to hear when what
// they pasted is not a challenge message at all.
void WarnIfNotChallenge(const std::string& challenge) {
  unsigned char head[32] = {};
  const int length = Base64Decode(challenge.c_str(), head, sizeof head);
  static const unsigned char kType2[12] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0, 0, 0};
  if (length < 32 || std::memcmp(head, kType2, sizeof kType2) != 0) {
    std::fputs("waypost ntlm: warning: the challenge is not an NTLM type 2 message; bytes it lacks count as zero\n",
               stderr);
  }
}

void Wipe(std::string* secret) {
  volatile char* p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
  secret->clear();
}

int PrintMessage(const std::vector<char>& out, int outLength) {
  if (outLength < 0) {
    std::fputs("waypost ntlm: the message could not be built\n", stderr);
    return kExitFailure;
  }
  std::printf("%.*s\n", outLength, out.data());
  return kExitOk;
}

int RunNegotiate(const Invocation& inv) {
  std::map<std::string, std::string> v;
  std::string error;
  if (!ParseOptions(inv.args, {"workstation", "domain"}, &v, &error)) return UsageError("ntlm", error);
  const std::string& workstation = v["workstation"];
  const std::string& domain = v["domain"];
  std::vector<char> out(Base64Size(32 + workstation.size() + domain.size()));
  int outLength = -1;
  NTLMAuth::createNegotiateMessage(out.data(), outLength, workstation.c_str(), domain.c_str());
  return PrintMessage(out, outLength);
}

int RunAuthenticate(const Invocation& inv) {
  std::map<std::string, std::string> v;
  std::string error;
  if (!ParseOptions(inv.args, {"domain", "user", "workstation", "challenge"}, &v, &error)) {
    return UsageError("ntlm", error);
  }
  const std::string challenge = StripScheme(v["challenge"]);
  WarnIfNotChallenge(challenge);

  std::string password = ReadPassword("Password: ");
  unsigned char lm[24];
  unsigned char nt[24];
  NTLMAuth::readChallengeMessage(challenge.c_str(), static_cast<int>(challenge.size()), password.c_str(), lm, nt);
  Wipe(&password);

  const std::string& domain = v["domain"];
  const std::string& user = v["user"];
  const std::string& workstation = v["workstation"];
  std::vector<char> out(Base64Size(112 + domain.size() + user.size() + workstation.size()));
  int outLength = -1;
  NTLMAuth::createAuthenticateMessage(out.data(), outLength, domain.c_str(), user.c_str(), workstation.c_str(), lm,
                                      nt);
  return PrintMessage(out, outLength);
}

}  // namespace

int RunNtlm(const Invocation& inv) {
  if (inv.args.empty()) return UsageError("ntlm", "expected negotiate or authenticate");
  if (inv.args[0] == "negotiate") return RunNegotiate(inv);
  if (inv.args[0] == "authenticate") return RunAuthenticate(inv);
  return UsageError("ntlm", "unknown step '" + inv.args[0] + "' (negotiate or authenticate)");
}

}  // namespace waypost::tool
