// Whether a fetched file can be a proxy script at all, before an engine is
// started on it. A captive portal or a misconfigured server answers 200 with
// a page; starting the engine on it fails every lookup after a fetch each.
//
//   "function FindProxyForURL(url, host) {...}"  -> kScript
//   "<!DOCTYPE html><html>...Sign in..."          -> kHtmlPage
//   "<html>...", "  <HEAD>..."                   -> kHtmlPage
//   "<!-- old comment -->\nfunction FindProxyForURL" -> kScript (an HTML-like
//                                                   comment is JavaScript)
//   "var x = 1;" (no FindProxyForURL anywhere)   -> kNoFindProxyForURL
//   ""                                            -> kNoFindProxyForURL
//
// The test is on the text only: a script that builds the function's name
// from parts would not be recognised, and no real script does that.
#ifndef WAYPOST_PAC_SCRIPT_BODY_H_
#define WAYPOST_PAC_SCRIPT_BODY_H_

#include <string_view>

namespace waypost::pac {

enum class ScriptBody {
  kScript,             // may define FindProxyForURL
  kHtmlPage,           // starts as markup does
  kNoFindProxyForURL,  // never names the function
};

[[nodiscard]] ScriptBody ClassifyScriptBody(std::string_view text);

// "an HTML page" / "it does not define FindProxyForURL"; "" for kScript.
const char* DescribeScriptBody(ScriptBody body);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_SCRIPT_BODY_H_
