// See json_document.h. The parser's callback sees every object and array as
// it opens, with the number of levels already open around it; the document
// is parsed to its end either way (the parser needs no stack of its own) and
// dropped when it went too deep.
#include "waypost/sources/json_document.h"

namespace waypost::sources {

JsonDocument ParseJsonDocument(std::string_view text, bool comments) {
  using Json = nlohmann::json;
  bool tooDeep = false;
  const Json::parser_callback_t watchNesting = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonNesting) {
      tooDeep = true;
      return false;  // not kept: nothing below the bound is ever built
    }
    return true;
  };
  JsonDocument doc;
  doc.value = Json::parse(text.begin(), text.end(), watchNesting, false, comments);
  if (tooDeep) {
    doc.value = Json(Json::value_t::discarded);
    doc.problem = JsonDocument::Problem::kTooDeep;
  } else if (doc.value.is_discarded()) {
    doc.problem = JsonDocument::Problem::kSyntax;
  }
  return doc;
}

}  // namespace waypost::sources
