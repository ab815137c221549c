// waypost: the command-line host. It answers, from the shell, the questions a
// host application asks the library: which proxy for this URL (detect), what a
// PAC script says (pac), how a URL splits (host), NTLM messages (ntlm), and
// whether a connection works (test).
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace waypost::tool {

const Command kCommands[] = {
    {"detect", "detect [--registry FILE]... [--browser default|ie|netscape|mozilla] [-v] URL",
     "the proxy the default browser uses for URL", RunDetect},
    {"pac", "pac --pac FILE|URL (--url URL | --urls FILE) [--raw|--list|--first] [-v]",
     "what a proxy auto-config script answers for URLs", RunPac},
    {"host", "host URL", "how the library splits URL into host, port and path", RunHost},
    {"ntlm",
     "ntlm negotiate --workstation W --domain D | ntlm authenticate --domain D --user U --workstation W "
     "--challenge TEXT",
     "NTLM proxy-authentication messages (password on standard input)", RunNtlm},
    {"test", "test [--proxy HOST:PORT | --pac URL] [--user NAME] URL",
     "a connection test as the Proxy Debug Tool runs it", RunTest},
    {nullptr, nullptr, nullptr, nullptr},
};

const Command* FindCommand(const std::string& name) {
  for (const Command* c = kCommands; c->name != nullptr; ++c) {
    if (name == c->name) return c;
  }
  return nullptr;
}

namespace {

void PrintHelp(FILE* out) {
  std::fputs("usage: waypost [-v] [--help] COMMAND [ARGS]\n\ncommands:\n", out);
  for (const Command* c = kCommands; c->name != nullptr; ++c) {
    std::fprintf(out, "  %-8s %s\n", c->name, c->summary);
  }
  std::fputs("\n", out);
  for (const Command* c = kCommands; c->name != nullptr; ++c) std::fprintf(out, "  waypost %s\n", c->usage);
  std::fputs(
      "\nexit status: 0 answered, 2 usage error, 3 undetermined, 4 failure\n"
      "-v writes the detector's diagnostics to standard error.\n",
      out);
}

bool IsVerbose(const char* arg) { return std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--verbose") == 0; }
bool IsHelp(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0; }

}  // namespace
}  // namespace waypost::tool

int main(int argc, char** argv) {
  using namespace waypost::tool;
  Invocation inv;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsVerbose(arg)) {
      inv.verbose = true;
    } else if (IsHelp(arg)) {
      inv.help = true;
    } else if (inv.command.empty()) {
      if (arg[0] == '-') {
        std::fprintf(stderr, "waypost: unknown option '%s'\n", arg);
        PrintHelp(stderr);
        return kExitUsage;
      }
      inv.command = arg;
    } else {
      inv.args.emplace_back(arg);
    }
  }
  if (inv.command.empty()) {
    PrintHelp(inv.help ? stdout : stderr);
    return inv.help ? kExitOk : kExitUsage;
  }
  const Command* command = FindCommand(inv.command);
  if (command == nullptr) {
    std::fprintf(stderr, "waypost: unknown command '%s'\n", inv.command.c_str());
    PrintHelp(stderr);
    return kExitUsage;
  }
  if (inv.help) {
    std::fprintf(stdout, "usage: waypost %s\n%s\n", command->usage, command->summary);
    return kExitOk;
  }
  SetQuorinInstallIfUnset();
  return command->run(inv);
}
