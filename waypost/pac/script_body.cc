// Markup is recognised by its first character: JavaScript never starts with
// '<' except for an HTML-like comment ("<!--"), which is still a script.
#include "waypost/pac/script_body.h"

namespace waypost::pac {

namespace {

std::string_view SkipBomAndBlanks(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n' || text.front() == '\f' || text.front() == '\v')) {
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

ScriptBody ClassifyScriptBody(std::string_view text) {
  const std::string_view start = SkipBomAndBlanks(text);
  if (!start.empty() && start.front() == '<' && start.substr(0, 4) != "<!--") return ScriptBody::kHtmlPage;
  if (text.find("FindProxyForURL") == std::string_view::npos) return ScriptBody::kNoFindProxyForURL;
  return ScriptBody::kScript;
}

const char* DescribeScriptBody(ScriptBody body) {
  switch (body) {
    case ScriptBody::kScript:
      return "";
    case ScriptBody::kHtmlPage:
      return "an HTML page";
    case ScriptBody::kNoFindProxyForURL:
      return "it does not define FindProxyForURL";
  }
  return "";
}

}  // namespace waypost::pac
