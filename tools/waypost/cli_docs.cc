// waypost-cli-docs KIND OUT: writes waypost's manual page (KIND "man"), its
// bash completion ("bash") or its zsh completion ("zsh") to OUT. All three are
// made from the CLI11 tree that parses the command line and prints --help, so
// they name the same commands and options. Run by the build; not installed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"

namespace {

using waypost::tool::CommandLine;

// What the writers need of one option.
struct OptionDoc {
  std::vector<std::string> names;  // "-v", "--verbose"; empty for a positional
  std::string positionalName;      // "URL"
  std::string valueName;           // "FILE", empty for a flag
  std::vector<std::string> choices;
  std::string description;
  bool required{false};
  bool repeatable{false};
  bool takesValue() const { return !valueName.empty() || !choices.empty(); }
  bool isFile() const { return valueName.find("FILE") != std::string::npos; }
};

// One command of the tree: "waypost", "waypost ntlm", "waypost ntlm negotiate".
struct CommandDoc {
  std::vector<std::string> path;  // {"waypost", "ntlm", "negotiate"}
  std::string description;
  std::string footer;
  std::vector<OptionDoc> options;      // with dashes
  std::vector<OptionDoc> positionals;  // in order
  std::vector<CommandDoc> subcommands;
  std::string Joined(const char* separator) const {
    std::string out;
    for (const std::string& word : path) out += (out.empty() ? "" : separator) + word;
    return out;
  }
};

// The values a CLI::IsMember check accepts, from its description "{a,b,c}"
// (CLI11 keeps the set inside the validator's closure).
std::vector<std::string> Choices(const CLI::Option& option) {
  std::vector<std::string> out;
  const std::string text = option.get_type_name();
  const size_t open = text.find('{');
  const size_t close = open == std::string::npos ? open : text.find('}', open);
  if (close == std::string::npos) return out;
  std::stringstream list(text.substr(open + 1, close - open - 1));
  std::string item;
  while (std::getline(list, item, ',')) out.push_back(item);
  return out;
}

// The value's name without the choices CLI11 appends ("NAME:{a,b}" -> "NAME").
std::string ValueName(const CLI::Option& option) {
  std::string type = option.get_type_name();
  const size_t colon = type.find(":{");
  if (colon != std::string::npos) type.erase(colon);
  return type;
}

CommandDoc Describe(const CLI::App& app, std::vector<std::string> path) {
  CommandDoc doc;
  doc.path = std::move(path);
  doc.description = app.get_description();
  doc.footer = app.get_footer();
  for (const CLI::Option* option : app.get_options()) {
    OptionDoc o;
    o.description = option->get_description();
    o.required = option->get_required();
    o.repeatable = option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll ||
                   option->get_items_expected_max() > 1;
    if (option->nonpositional()) {
      for (const std::string& s : option->get_snames()) o.names.push_back("-" + s);
      for (const std::string& l : option->get_lnames()) o.names.push_back("--" + l);
      if (option->get_type_size_max() > 0 && option->get_expected_max() > 0) {
        o.valueName = ValueName(*option);
        o.choices = Choices(*option);
        if (o.valueName.empty()) o.valueName = "VALUE";
      }
      doc.options.push_back(o);
    } else {
      o.positionalName = option->get_name(true);
      doc.positionals.push_back(o);
    }
  }
  for (const CLI::App* sub : app.get_subcommands({})) {
    std::vector<std::string> subPath = doc.path;
    subPath.push_back(sub->get_name());
    doc.subcommands.push_back(Describe(*sub, subPath));
  }
  return doc;
}

// ---- The manual page ----

// Text for roff: backslashes escaped, a dash that starts a word (an option's
// "-" or "--") written as a minus sign, and no line starting with a control
// character ('.' or '\'').
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  char previous = ' ';
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (previous == ' ' || previous == '-' || previous == '(' || previous == '[' ||
                            previous == '\n' || previous == '"' || previous == '|')) {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
    previous = c;
  }
  return out;
}

std::string Bold(const std::string& text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + Roff(text) + "\\fR"; }

// "\fB\-v\fR, \fB\-\-verbose\fR \fIFILE\fR"
std::string OptionTerm(const OptionDoc& o) {
  std::string term;
  for (const std::string& name : o.names) term += (term.empty() ? "" : ", ") + Bold(name);
  if (o.takesValue()) term += " " + Italic(o.valueName);
  return term;
}

std::string Synopsis(const CommandDoc& doc) {
  std::string line = ".B " + Roff(doc.Joined(" ")) + "\n";
  for (const OptionDoc& o : doc.options) {
    if (o.names.empty() || o.names.back() == "--help") continue;
    std::string item = Bold(o.names.back());
    if (o.takesValue()) item += " " + Italic(o.valueName);
    if (!o.required) item = "[" + item + "]";
    if (o.repeatable) item += "\\&...";
    line += item + "\n";
  }
  for (const OptionDoc& p : doc.positionals) line += Italic(p.positionalName) + "\n";
  if (!doc.subcommands.empty()) line += Italic("COMMAND") + " ...\n";
  return line;
}

void WriteOptionList(std::ostream& out, const CommandDoc& doc) {
  for (const OptionDoc& p : doc.positionals)
    out << ".TP\n" << Italic(p.positionalName) << "\n" << Roff(p.description) << "\n";
  for (const OptionDoc& o : doc.options) {
    out << ".TP\n" << OptionTerm(o) << "\n" << Roff(o.description);
    if (!o.choices.empty()) {
      out << " (";
      for (size_t i = 0; i < o.choices.size(); ++i) out << (i ? ", " : "") << Bold(o.choices[i]);
      out << ")";
    }
    out << "\n";
  }
}

void WriteCommandSection(std::ostream& out, const CommandDoc& doc) {
  out << ".SS \"" << Roff(doc.Joined(" ")) << "\"\n" << Roff(doc.description) << "\n";
  out << ".PP\n" << Synopsis(doc);
  WriteOptionList(out, doc);
  if (!doc.footer.empty()) out << ".PP\n" << Roff(doc.footer) << "\n";
  for (const CommandDoc& sub : doc.subcommands) WriteCommandSection(out, sub);
}

void WriteSynopses(std::ostream& out, const CommandDoc& doc) {
  if (doc.subcommands.empty()) {
    out << ".PP\n" << Synopsis(doc);
    return;
  }
  for (const CommandDoc& sub : doc.subcommands) WriteSynopses(out, sub);
}

void WriteEnvironment(std::ostream& out) {
  // What the program and the library read besides the command line.
  static const char* const kEnvironment[][2] = {
      {"WAYPOST_REGISTRY",
       "A ':'-separated list of registry files (.reg exports or Wine hives) read instead of "
       "the Wine prefix's."},
      {"WINEPREFIX", "The Wine prefix whose user.reg and system.reg are read (default ~/.wine)."},
      {"WAYPOST_SYSROOT", "Machine-wide files (such as /etc/xdg and /usr/share) are read under this folder."},
      {"WAYPOST_PAC_TIMEOUT_MS", "How long a proxy auto-config script may run, in milliseconds (default 5000)."},
      {"WAYPOST_DOWNLOAD_CONNECT_MS",
       "The time to connect when a script is downloaded, in milliseconds (default 10000)."},
      {"WAYPOST_DOWNLOAD_TIMEOUT_MS", "The time a whole script download may take, in milliseconds (default 30000)."},
      {"WAYPOST_DOWNLOAD_MAX_BYTES", "The largest script a download may bring (default 8 MiB)."},
      {"XDG_CACHE_HOME", "Downloaded scripts are kept in $XDG_CACHE_HOME/waypost (else ~/.cache/waypost)."},
      {"WAYPOST_ENGINE_CACHE_DIR",
       "Where the script engine caches its start-up code and the compiled prelude (default "
       "$XDG_CACHE_HOME/waypost-engine); set but empty turns the cache off."},
      {"QUORIN_INSTALL", "The folder holding etc/proxy-prelude.js; by default the installed one."},
  };
  out << ".SH ENVIRONMENT\n";
  for (const auto& [name, text] : kEnvironment) out << ".TP\n" << Bold(name) << "\n" << Roff(text) << "\n";
}

void WriteManPage(std::ostream& out, const CommandDoc& root) {
  out << ".\\\" Generated by waypost-cli-docs from waypost's command-line tree; do not edit.\n"
      << ".TH WAYPOST 1 \"\" \"waypost " WAYPOST_VERSION "\" \"User Commands\"\n"
      // Option and variable names must not be split at a line's end.
      << ".nh\n.ad l\n"
      << ".SH NAME\nwaypost \\- which proxy a browser would use for a URL\n"
      << ".SH SYNOPSIS\n.B waypost\n[\\fB\\-v\\fR] [\\fB\\-\\-help\\fR] [\\fB\\-\\-version\\fR] "
         "\\fICOMMAND\\fR ...\n";
  WriteSynopses(out, root);
  out << ".SH DESCRIPTION\n"
      << Roff(root.description) << "\n"
      << ".PP\nOptions take their value as \\fB\\-\\-opt\\fR \\fIVALUE\\fR or \\fB\\-\\-opt=\\fR\\fIVALUE\\fR; "
         "\\fB\\-v\\fR and \\fB\\-\\-help\\fR may stand before or after a command's name. "
         "A usage error is one line on standard error naming the command and what is wrong.\n"
      << ".SH OPTIONS\n";
  WriteOptionList(out, root);
  out << ".SH COMMANDS\n";
  for (const CommandDoc& sub : root.subcommands) WriteCommandSection(out, sub);
  out << ".SH \"EXIT STATUS\"\n" << Roff(root.footer) << "\n";
  WriteEnvironment(out);
  out << ".SH FILES\n.TP\n.I " << Roff(WAYPOST_INSTALL_FULL_DATADIR "/waypost/etc/proxy-prelude.js")
      << "\n"
         "The helper functions every proxy auto-config script can call.\n"
      << ".SH \"SEE ALSO\"\n.BR waypost\\-debug (1)\n";
}

// ---- bash ----

// A word list for compgen -W, each word quoted for the shell.
std::string Words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return "'" + out + "'";
}

void CollectBash(const CommandDoc& doc, std::ostream& transitions, std::ostream& valued, std::ostream& values,
                 std::ostream& candidates) {
  const std::string key = doc.Joined(" ").substr(std::strlen("waypost"));  // "", " ntlm", ...
  const std::string node = key.empty() ? "" : key.substr(1);
  std::vector<std::string> optionNames, subNames;
  for (const OptionDoc& o : doc.options) {
    for (const std::string& n : o.names) {
      optionNames.push_back(n);
      if (!o.takesValue()) continue;
      valued << "      '" << node << ":" << n << "') return 0 ;;\n";
      if (!o.choices.empty()) {
        values << "      '" << node << ":" << n << "') COMPREPLY=($(compgen -W " << Words(o.choices)
               << " -- \"$cur\")) ;;\n";
      } else if (o.isFile()) {
        values << "      '" << node << ":" << n << "') compopt -o filenames 2>/dev/null; "
               << "COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n";
      } else {
        values << "      '" << node << ":" << n << "') COMPREPLY=() ;;\n";
      }
    }
  }
  for (const CommandDoc& sub : doc.subcommands) {
    subNames.push_back(sub.path.back());
    transitions << "      '" << node << ":" << sub.path.back() << "') node='"
                << sub.Joined(" ").substr(std::strlen("waypost ")) << "' ;;\n";
  }
  candidates << "      '" << node << "') options=" << Words(optionNames) << "; commands=" << Words(subNames) << " ;;\n";
  for (const CommandDoc& sub : doc.subcommands) CollectBash(sub, transitions, valued, values, candidates);
}

void WriteBash(std::ostream& out, const CommandDoc& root) {
  std::ostringstream transitions, valued, values, candidates;
  CollectBash(root, transitions, valued, values, candidates);
  out << "# bash completion for waypost; generated by waypost-cli-docs from its command-line tree.\n"
         "\n"
         "# Whether option $2 of command node $1 takes a value.\n"
         "_waypost_takes_value() {\n"
         "  case \"$1:$2\" in\n"
      << valued.str()
      << "  esac\n"
         "  return 1\n"
         "}\n"
         "\n"
         "_waypost() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} node='' i word option='' options commands\n"
         "  COMPREPLY=()\n"
         "  # The command the words so far reach; an option's value is never a command.\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    if _waypost_takes_value \"$node\" \"$word\"; then\n"
         "      if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i++)); fi\n"
         "      ((i++))\n"
         "      continue\n"
         "    fi\n"
         "    case \"$node:$word\" in\n"
      << transitions.str()
      << "    esac\n"
         "  done\n"
         "  # The value of an option: after \"--opt \" or \"--opt=\" (bash splits at '=').\n"
         "  if ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "  elif [[ $cur == = ]]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD - 1]}; cur=''\n"
         "  elif ((COMP_CWORD >= 1)); then\n"
         "    option=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  fi\n"
         "  if [[ -n $option ]] && _waypost_takes_value \"$node\" \"$option\"; then\n"
         "    case \"$node:$option\" in\n"
      << values.str()
      << "    esac\n"
         "    return 0\n"
         "  fi\n"
         "  case \"$node\" in\n"
      << candidates.str()
      << "    *) return 0 ;;\n"
         "  esac\n"
         "  if [[ $cur == -* || -z $commands ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _waypost waypost\n";
}

// ---- zsh ----

// Text inside a single-quoted _arguments spec: ' closed and reopened, and
// the characters _arguments gives a meaning to escaped.
std::string ZshSpecText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == ':' || c == '[' || c == ']' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ZshFunction(const CommandDoc& doc) { return "_" + doc.Joined("_"); }

void WriteZshNode(std::ostream& out, const CommandDoc& doc) {
  out << ZshFunction(doc) << "() {\n";
  if (!doc.subcommands.empty()) out << "  local curcontext=\"$curcontext\" state line\n  typeset -A opt_args\n";
  out << "  _arguments -s -S" << (doc.subcommands.empty() ? "" : " -C");
  for (const OptionDoc& o : doc.options) {
    std::string exclusion;
    if (o.names.size() > 1) {
      exclusion = "(";
      for (const std::string& n : o.names) exclusion += (exclusion.size() > 1 ? " " : "") + n;
      exclusion += ")";
    }
    for (const std::string& n : o.names) {
      out << " \\\n    '" << (o.repeatable ? "*" : exclusion) << n << (o.takesValue() ? "=" : "") << "["
          << ZshSpecText(o.description) << "]";
      if (o.takesValue()) {
        out << ":" << ZshSpecText(o.valueName) << ":";
        if (!o.choices.empty()) {
          out << "(";
          for (size_t i = 0; i < o.choices.size(); ++i) out << (i ? " " : "") << ZshSpecText(o.choices[i]);
          out << ")";
        } else if (o.isFile()) {
          out << "_files";
        } else {
          out << " ";
        }
      }
      out << "'";
    }
  }
  for (const OptionDoc& p : doc.positionals) {
    out << " \\\n    ':" << ZshSpecText(p.positionalName) << ":" << (p.positionalName == "URL" ? "_urls" : "_default")
        << "'";
  }
  if (!doc.subcommands.empty()) {
    out << " \\\n    '1:command:->command' \\\n    '*:: :->argument'\n"
        << "  case $state in\n    command)\n      local -a commands\n      commands=(";
    for (const CommandDoc& sub : doc.subcommands) {
      out << "\n        '" << ZshSpecText(sub.path.back()) << ":" << ZshSpecText(sub.description) << "'";
    }
    out << "\n      )\n      _describe -t commands command commands ;;\n"
        << "    argument)\n      case $words[1] in\n";
    for (const CommandDoc& sub : doc.subcommands) {
      out << "        " << sub.path.back() << ") " << ZshFunction(sub) << " ;;\n";
    }
    out << "      esac ;;\n  esac\n";
  } else {
    out << "\n";
  }
  out << "}\n\n";
  for (const CommandDoc& sub : doc.subcommands) WriteZshNode(out, sub);
}

void WriteZsh(std::ostream& out, const CommandDoc& root) {
  out << "#compdef waypost\n"
         "# zsh completion for waypost; generated by waypost-cli-docs from its command-line tree.\n\n";
  WriteZshNode(out, root);
  out << "_waypost \"$@\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: waypost-cli-docs man|bash|zsh OUTPUT\n", stderr);
    return 2;
  }
  const std::string kind = argv[1];
  const CommandLine commandLine;
  const CommandDoc root = Describe(commandLine.App(), {"waypost"});
  std::ostringstream text;
  if (kind == "man") {
    WriteManPage(text, root);
  } else if (kind == "bash") {
    WriteBash(text, root);
  } else if (kind == "zsh") {
    WriteZsh(text, root);
  } else {
    std::fprintf(stderr, "waypost-cli-docs: unknown kind '%s'\n", kind.c_str());
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text.str();
  out.close();
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
