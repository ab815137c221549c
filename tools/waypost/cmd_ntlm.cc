// waypost ntlm: the NTLM messages a host sends to a proxy, for support
// engineers who replay a proxy's NTLM exchange by hand.
//
//   waypost ntlm negotiate [--v1 --workstation W --domain D]
//   waypost ntlm authenticate --domain D --user U --workstation W --challenge TEXT
//                             [--negotiate TEXT] [--v1]
//
// Each prints one line of Base64, the text after "NTLM " in a
// Proxy-Authorization header. Version 2 is the default: the authenticate
// message answers with NTLMv2 whenever the challenge carries target
// information (every server since Windows 2000 sends it), and its MIC covers
// the negotiate message this command prints unless --negotiate names the one
// that was sent. --v1 gives the version 1 messages. The password is read from standard input, never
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
  std::string negotiate;
  bool v1 = false;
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

// Target information: the security buffer at 40 of a type 2 message with a
// non-zero length.
bool HasTargetInfo(const std::string& challenge) {
  unsigned char head[48] = {};
  return Base64Decode(challenge.c_str(), head, sizeof head) >= 48 && (head[40] | head[41]) != 0;
}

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

std::string NegotiateV2() {
  char out[64];
  const int length = NTLMAuth::createNegotiateMessageV2(out, sizeof out);
  return length > 0 ? std::string(out, static_cast<size_t>(length)) : std::string();
}

int RunNegotiate(const NtlmOptions& v) {
  if (!v.v1) {
    const std::string text = NegotiateV2();
    std::printf("%s\n", text.c_str());
    return kExitOk;
  }
  const std::string& workstation = v.workstation;
  const std::string& domain = v.domain;
  std::vector<char> out(Base64Size(32 + workstation.size() + domain.size()));
  int outLength = -1;
  NTLMAuth::createNegotiateMessage(out.data(), outLength, workstation.c_str(), domain.c_str());
  return PrintMessage(out, outLength);
}

int RunAuthenticateV2(const NtlmOptions& v, const std::string& challenge) {
  const std::string negotiate = v.negotiate.empty() ? NegotiateV2() : StripScheme(v.negotiate);
  std::string password = ReadPassword("Password: ");
  const char* names[] = {negotiate.c_str(), challenge.c_str(),     v.domain.c_str(),
                         v.user.c_str(),    v.workstation.c_str(), password.c_str()};
  const int needed =
      NTLMAuth::createAuthenticateMessageV2(nullptr, 0, names[0], names[1], names[2], names[3], names[4], names[5]);
  int outLength = -1;
  std::vector<char> out(needed < -1 ? static_cast<size_t>(-needed) : 1);
  if (needed < -1) {
    outLength = NTLMAuth::createAuthenticateMessageV2(out.data(), static_cast<int>(out.size()), names[0], names[1],
                                                      names[2], names[3], names[4], names[5]);
  }
  Wipe(&password);
  return PrintMessage(out, outLength);
}

int RunAuthenticate(const NtlmOptions& v) {
  const std::string challenge = StripScheme(v.challenge);
  WarnIfNotChallenge(challenge);
  if (!v.v1) {
    if (HasTargetInfo(challenge)) return RunAuthenticateV2(v, challenge);
    std::fputs("waypost ntlm: the challenge carries no target information: answering with NTLMv1\n", stderr);
  }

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
  NTLMAuth::createAuthenticateMessage(out.data(), outLength, domain.c_str(), user.c_str(), workstation.c_str(), lm, nt);
  return PrintMessage(out, outLength);
}

}  // namespace

Subcommand AddNtlm(CLI::App& parent, GlobalOptions& global) {
  auto options = std::make_shared<NtlmOptions>();
  CLI::App* app = parent.add_subcommand("ntlm", "NTLM proxy-authentication messages (password on standard input)");
  app->require_subcommand(1);
  AddVerboseFlag(*app, global);
  app->footer("Each step prints one line of Base64: the text after \"NTLM \" in a Proxy-Authorization header.");

  CLI::App* negotiate = app->add_subcommand("negotiate", "The first message (type 1), sent to the proxy");
  negotiate->add_flag("--v1", options->v1, "The version 1 message, which carries the two names");
  negotiate->add_option("--workstation", options->workstation, "This computer's name (with --v1)")->type_name("W");
  negotiate->add_option("--domain", options->domain, "The user's domain (with --v1)")->type_name("D");
  AddVerboseFlag(*negotiate, global);

  CLI::App* authenticate = app->add_subcommand(
      "authenticate", "The answer (type 3) to the proxy's challenge; the password is read from standard input");
  authenticate->add_option("--domain", options->domain, "The user's domain")->required()->type_name("D");
  authenticate->add_option("--user", options->user, "The user's name")->required()->type_name("U");
  authenticate->add_option("--workstation", options->workstation, "This computer's name")->required()->type_name("W");
  authenticate
      ->add_option("--challenge", options->challenge,
                   "The proxy's challenge: the Base64 text of its Proxy-Authenticate header, with or without "
                   "\"NTLM \"")
      ->required()
      ->type_name("TEXT");
  authenticate
      ->add_option("--negotiate", options->negotiate,
                   "The negotiate message that was sent, which the MIC covers (default: the one \"waypost ntlm "
                   "negotiate\" prints)")
      ->type_name("TEXT");
  authenticate->add_flag("--v1", options->v1, "Answer with NTLMv1 even when the server takes version 2");
  AddVerboseFlag(*authenticate, global);

  return {app, [options, negotiate, authenticate] {
            CLI::App* step = negotiate->parsed() ? negotiate : authenticate;
            const std::string error = CheckNames(*options);
            if (!error.empty()) return UsageError("ntlm " + step->get_name(), error);
            if (step == negotiate && options->v1) {
              for (const char* name : {"--workstation", "--domain"}) {
                if (negotiate->count(name) == 0)
                  return UsageError("ntlm negotiate", std::string(name) + " is required with --v1");
              }
            }
            return step == negotiate ? RunNegotiate(*options) : RunAuthenticate(*options);
          }};
}

}  // namespace waypost::tool
