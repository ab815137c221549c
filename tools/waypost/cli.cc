// waypost: the command-line host. It answers, from the shell, the questions a
// host application asks the library: which proxy for this URL (detect), what a
// PAC script says (pac), how a URL splits (host), NTLM messages (ntlm), and
// whether a connection works (test).
//
// Options are parsed by CLI11: "--opt VALUE" and "--opt=VALUE", --help on every
// level, and -v/--help before or after the subcommand's name. A usage error is
// one line naming the subcommand, then a pointer to its --help, and exit 2.
#include "cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace waypost::tool {
namespace {

using AddFunction = Subcommand (*)(CLI::App&, GlobalOptions&);

struct SubcommandEntry {
  const char* name;  // as its Add function names it
  AddFunction add;
};

// The subcommands in the order --help and the manual page list them.
constexpr SubcommandEntry kSubcommands[] = {{"detect", AddDetect}, {"sources", AddSources}, {"pac", AddPac},
                                            {"host", AddHost},     {"ntlm", AddNtlm},       {"test", AddTest}};

// The subcommand `argv` names: its first word that is no option (waypost's
// own options take no value); null when there is none or it is no
// subcommand's name.
const SubcommandEntry* NamedSubcommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return nullptr;
    if (word.empty() || word[0] == '-') continue;
    for (const SubcommandEntry& entry : kSubcommands) {
      if (word == entry.name) return &entry;
    }
    return nullptr;
  }
  return nullptr;
}

constexpr const char* kExitStatus = "Exit status: 0 answered, 2 usage error, 3 undetermined, 4 failure.";

// "waypost" or "waypost detect" or "waypost ntlm negotiate": the deepest
// subcommand the parse reached, for error messages.
std::string CommandPath(const CLI::App& app) {
  std::string path = app.get_name();
  const CLI::App* node = &app;
  while (!node->get_subcommands().empty()) {
    node = node->get_subcommands().front();
    path += " " + node->get_name();
  }
  return path;
}

// The parser's message, or a plainer one for the mistakes people make most.
std::string ExplainError(const CLI::App& app, const CLI::ParseError& error) {
  const std::vector<std::string> left = app.remaining(true);
  for (const std::string& word : left) {
    if (word == "--password" || word.rfind("--password=", 0) == 0) {
      return "the password is read from standard input, not from the command line";
    }
  }
  const CLI::App* node = &app;
  while (!node->get_subcommands().empty()) node = node->get_subcommands().front();
  if (!node->get_subcommands({}).empty() && !left.empty() && !left.front().empty() && left.front()[0] != '-') {
    return "unknown command '" + left.front() + "'";
  }
  return error.what();
}

int UsageFailure(const CLI::App& app, const std::string& message) {
  const std::string path = CommandPath(app);
  // The parser's messages quote the arguments: none of their control
  // characters reaches the terminal.
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", path.c_str(), Shown(message).c_str(),
               path.c_str());
  return kExitUsage;
}

}  // namespace

std::string VersionText() { return "waypost " WAYPOST_VERSION "\nSpiderMonkey " WAYPOST_ENGINE_VERSION "\n"; }

void AddVerboseFlag(CLI::App& app, GlobalOptions& global) {
  app.add_flag("-v,--verbose", global.verbose, "Write the detector's diagnostics to standard error");
}

void AddJsonFlag(CLI::App& app, bool& json) {
  app.add_flag("--json", json,
               "Print one JSON object per answer (url, result, meaning, answer, source; with -v the diagnostics)");
}

CommandLine::CommandLine() : CommandLine(0, nullptr) {}

CommandLine::CommandLine(int argc, char** argv)
    : m_app(std::make_unique<CLI::App>(
          "Which proxy a browser would use for a URL, asked from the shell the way a host application asks "
          "the Waypost library.",
          "waypost")) {
  CLI::App& app = *m_app;
  AddVerboseFlag(app, m_global);
  // The version text ends in a line end of its own.
  app.set_version_flag(
      "--version",
      [] {
        std::string text = VersionText();
        text.pop_back();
        return text;
      },
      "Print the version of waypost and of its script engine, and exit");
  app.footer(kExitStatus);
  // Building every subcommand's options was a quarter of a detection's own
  // work; a run that names one needs no other. Help, errors and the manual
  // page without a subcommand still see them all.
  if (const SubcommandEntry* named = NamedSubcommand(argc, argv)) {
    m_subcommands.push_back(named->add(app, m_global));
    return;
  }
  for (const SubcommandEntry& entry : kSubcommands) m_subcommands.push_back(entry.add(app, m_global));
}

CommandLine::~CommandLine() = default;

int CommandLine::Main(int argc, char** argv) { return FinishStandardOutput(Run(argc, argv)); }

int CommandLine::Run(int argc, char** argv) {
  CLI::App& app = *m_app;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::fputs(VersionText().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return UsageFailure(app, ExplainError(app, e));
  }
  for (const Subcommand& subcommand : m_subcommands) {
    if (subcommand.app->parsed()) {
      SetQuorinInstallIfUnset();
      return subcommand.run();
    }
  }
  std::fputs("waypost: a command is required\n", stderr);
  std::fputs(app.help().c_str(), stderr);
  return kExitUsage;
}

}  // namespace waypost::tool
