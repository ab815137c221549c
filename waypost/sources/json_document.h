// Policy files as JSON documents, read with a bound on their nesting.
//
// The reader itself keeps its place on the heap, but copying or printing a
// value recurses once per level: a 20 KB file of nested arrays overflowed a
// host thread's 512 KB stack while the policy was copied. Chromium's reader
// refuses documents nested deeper than 200 levels, so the same bound costs
// no policy Chrome would apply:
//
//   {"ProxySettings": {"ProxyMode": "direct"}}   -> the object, nesting 2
//   [[[ ... 200 levels ... ]]]                   -> the array
//   [[[ ... 201 levels ... ]]]                   -> kTooDeep
//   {"a": 1,}  with trailing commas not allowed  -> kSyntax
#ifndef WAYPOST_SOURCES_JSON_DOCUMENT_H_
#define WAYPOST_SOURCES_JSON_DOCUMENT_H_

#include <string_view>

#include <nlohmann/json.hpp>

namespace waypost::sources {

// Chromium's bound (base/json's kAbsoluteMaxDepth): objects and arrays
// inside each other, the outermost counted as 1.
constexpr int kMaxJsonNesting = 200;

struct JsonDocument {
  enum class Problem { kNone, kSyntax, kTooDeep };
  nlohmann::json value;  // discarded unless problem is kNone
  Problem problem = Problem::kNone;
};

// Parses `text` whole; `comments` allows // and /* */ comments.
[[nodiscard]] JsonDocument ParseJsonDocument(std::string_view text, bool comments);

}  // namespace waypost::sources

#endif  // WAYPOST_SOURCES_JSON_DOCUMENT_H_
