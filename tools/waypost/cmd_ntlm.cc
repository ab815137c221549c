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

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "waypost/auth/base64.h"
#include "waypost/auth/ntlm.h"

namespace waypost::tool {
namespace {

// A security buffer's length is 16 bits: the library refuses longer names.
constexpr size_t kMaxNameLength = 0xFFFF;

// The names of the messages; a security buffer's length is 16 bits, so the
// library refuses longer ones.
struct NtlmOptions {
  std::string workstation;
  std::string domain;
  std::string user;
  std::string challenge;
};

// The usage error for names the messages cannot carry, or an empty text.
// (A --password on the command line is refused by the parser with a reason.)
std::string CheckNames(const NtlmOptions& o) {
  for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"workstation", &o.workstation},
                                    {"domain", &o.domain},
                                    {"user", &o.user}}) {
    if (value->size() > kMaxNameLength) return std::string("--") + name + " is longer than 65535 bytes";
  }
  return {};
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

int RunNegotiate(const NtlmOptions& v) {
  const std::string& workstation = v.workstation;
  const std::string& domain = v.domain;
  std::vector<char> out(Base64Size(32 + workstation.size() + domain.size()));
  int outLength = -1;
  NTLMAuth::createNegotiateMessage(out.data(), outLength, workstation.c_str(), domain.c_str());
  return PrintMessage(out, outLength);
}

int RunAuthenticate(const NtlmOptions& v) {
  const std::string challenge = StripScheme(v.challenge);
  WarnIfNotChallenge(challenge);

  std::string password = ReadPassword("Password: ");
  unsigned char lm[24];
  unsigned char nt[24];
  NTLMAuth::readChallengeMessage(challenge.c_str(), static_cast<int>(challenge.size()), password.c_str(), lm, nt);
  Wipe(&password);

  const std::string& domain = v.domain;
  const std::string& user = v.user;
  const std::string& workstation = v.workstation;
  std::vector<char> out(Base64Size(112 + domain.size() + user.size() + workstation.size()));
  int outLength = -1;
  NTLMAuth::createAuthenticateMessage(out.data(), outLength, domain.c_str(), user.c_str(), workstation.c_str(), lm,
                                      nt);
  return PrintMessage(out, outLength);
}

}  // namespace

Subcommand AddNtlm(CLI::App& parent, GlobalOptions& global) {
  auto options = std::make_shared<NtlmOptions>();
  CLI::App* app = parent.add_subcommand("ntlm", "NTLM proxy-authentication messages (password on standard input)");
  app->require_subcommand(1);
  AddVerboseFlag(*app, global);
  app->footer(
      "Each step prints one line of Base64: the text after \"NTLM \" in a Proxy-Authorization header.");

  CLI::App* negotiate = app->add_subcommand("negotiate", "The first message (type 1), sent to the proxy");
  negotiate->add_option("--workstation", options->workstation, "This computer's name")->required()->type_name("W");
  negotiate->add_option("--domain", options->domain, "The user's domain")->required()->type_name("D");
  AddVerboseFlag(*negotiate, global);

  CLI::App* authenticate = app->add_subcommand(
      "authenticate", "The answer (type 3) to the proxy's challenge; the password is read from standard input");
  authenticate->add_option("--domain", options->domain, "The user's domain")->required()->type_name("D");
  authenticate->add_option("--user", options->user, "The user's name")->required()->type_name("U");
  authenticate->add_option("--workstation", options->workstation, "This computer's name")
      ->required()
      ->type_name("W");
  authenticate
      ->add_option("--challenge", options->challenge,
                   "The proxy's challenge: the Base64 text of its Proxy-Authenticate header, with or without "
                   "\"NTLM \"")
      ->required()
      ->type_name("TEXT");
  AddVerboseFlag(*authenticate, global);

  return {app, [options, negotiate, authenticate] {
            CLI::App* step = negotiate->parsed() ? negotiate : authenticate;
            const std::string error = CheckNames(*options);
            if (!error.empty()) return UsageError("ntlm " + step->get_name(), error);
            return step == negotiate ? RunNegotiate(*options) : RunAuthenticate(*options);
          }};
}

}  // namespace waypost::tool
