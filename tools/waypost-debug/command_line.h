// waypost-debug's command line in one table: the application's parser is
// filled from it, and its manual page is written from it, so the two cannot
// disagree. Plain data, without wxWidgets, so that the page's generator needs
// no toolkit.
#ifndef WAYPOST_TOOLS_DEBUG_COMMAND_LINE_H_
#define WAYPOST_TOOLS_DEBUG_COMMAND_LINE_H_

namespace waypost::tool {

struct DebugToolArgument {
  enum class Kind { kHelp, kSwitch, kParam };
  Kind kind;
  const char* shortName;  // "h", or "" for none
  const char* longName;   // "help"; for a parameter, its name ("test URL")
  const char* description;
};

// wxWidgets reads --verbose itself (wxApp::OnCmdLineParsed): it is declared
// here, with --help, instead of by wxApp::OnInitCmdLine, so that the page
// lists every option the parser takes.
inline constexpr DebugToolArgument kDebugToolArguments[] = {
    {DebugToolArgument::Kind::kHelp, "h", "help", "Show this help message and exit"},
    {DebugToolArgument::Kind::kSwitch, "", "verbose", "Log more of what the toolkit does"},
    {DebugToolArgument::Kind::kParam, "", "test URL",
     "The URL the connection test fetches, filled into the dialog's test URL field"},
};

inline constexpr const char* kDebugToolDescription =
    "Opens the Proxy Debug Tool, a dialog for support engineers. \"Detect from Browser\" runs the detection "
    "for the test URL with the chosen browser's settings and fills in the proxy it finds; \"Test Now\" sends "
    "one GET for the test URL straight to the server, through the typed proxy, or through the proxy an "
    "automatic configuration script names, optionally with Basic proxy credentials, and shows the answer in "
    "the output pane. The password goes only to the proxy and is never shown or logged. The program ends "
    "when the dialog is closed.";

}  // namespace waypost::tool

#endif  // WAYPOST_TOOLS_DEBUG_COMMAND_LINE_H_
