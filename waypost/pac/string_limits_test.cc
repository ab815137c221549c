// The string natives behind their length checks: scripts see the same
// answers, conversions and errors as from the engine's own natives, and a
// RangeError (which they can catch) where a string would pass the limit.
// What the limits do to hostile scripts is in hostile_scripts_test.cc.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "waypost/pac/java_context.h"
#include "waypost/pac/pac_test_util.h"

namespace waypost::pac {
namespace {

using testing::FixturePath;
using testing::PreludePath;
using testing::RecordingHost;

struct Case {
  const char* expression;
  const char* expected;
};

class StringLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_js = std::make_unique<WaypostJavaContext>(PreludePath().c_str(), FixturePath("expression.js").c_str(), m_host,
                                                655360, 1u << 30);
    ASSERT_EQ(m_js->status, WPJC_NoError) << m_host->All();
  }

  void Check(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      std::string answer = "<failed>";
      m_js->CallFindProxyForURL(cases[i].expression, "example.com", answer);
      EXPECT_EQ(answer, cases[i].expected) << cases[i].expression;
    }
  }

  std::shared_ptr<RecordingHost> m_host = std::make_shared<RecordingHost>();
  std::unique_ptr<WaypostJavaContext> m_js;
};

TEST_F(StringLimitsTest, NativesAnswerAsBefore) {
  const Case cases[] = {
      // join: separators, holes, null and undefined, nested and cyclic arrays,
      // array-likes, and Array.prototype.toString going through it.
      {"[1, 'a', null, undefined, , 2].join('-')", "1-a----2"},
      {"[1, [2, [3]]].join()", "1,2,3"},
      {"(function () { var a = [1]; a.push(a, 2); return a.join(); })()", "1,,2"},
      {"Array.prototype.join.call({length: 3, 0: 'x', 2: 'z'}, '+')", "x++z"},
      {"Array.prototype.join.call('abc', '.')", "a.b.c"},
      {"String([1, 2, 3])", "1,2,3"},
      {"[].join('x') + '|' + [7].join('x')", "|7"},
      {"[{toString: function () { return 'obj'; }}, 5].join('')", "obj5"},
      // Getters and conversions run once each, in the standard order.
      {"(function () { var log = []; var o = {get length() { log.push('len'); return 2; },"
       " get 0() { log.push('0'); return 'a'; }, get 1() { log.push('1'); return 'b'; }};"
       " var r = Array.prototype.join.call(o, {toString: function () { log.push('sep'); return ':'; }});"
       " return r + ' ' + log.join(); })()",
       "a:b len,sep,0,1"},
      {"(function () { var n = 0; var s = {toString: function () { n++; return 'ab'; }};"
       " return String.prototype.repeat.call(s, 3) + n; })()",
       "ababab1"},
      {"(function () { var n = 0; var c = {valueOf: function () { n++; return 2; }}; return 'xy'.repeat(c) + n; })()",
       "xyxy1"},
      // The methods that grow a string.
      {"'ab'.padEnd(5, 'xy') + '|' + 'ab'.padStart(5) + '|' + 'ab'.padEnd(1, {toString: function () { throw 1; }})",
       "abxyx|   ab|ab"},
      {"'a.b.c'.replace('.', '$&$&') + '|' + 'a.b.c'.replaceAll('.', '[$`]')", "a..b.c|a[a]b[a.b]c"},
      {"'a-b-c'.replace(/-/g, function (m) { return '+'; }) + '|' + 'abc'.replace(/(b)/, '<$1>')", "a+b+c|a<b>c"},
      {"'a,b,,c'.split(',') + '|' + 'a,b,c'.split(',', 2).length + '|' + 'abc'.split('').length + '|' + 'x'.split()",
       "a,b,,c|2|3|x"},
      {"'a1b22c'.split(/\\d+/).join('+')", "a+b+c"},
      {"'ab'.concat(1, null, 'c') + '|' + '\\u00df'.toUpperCase() + '|' + 'x'.anchor('\"')",
       "ab1nullc|SS|<a name=\"&quot;\">x</a>"},
      {"escape('a b') + encodeURIComponent('\\u00e9/') + decodeURIComponent('%41%2F') + unescape('%41')",
       "a%20b%C3%A9%2FA/A"},
      {"JSON.stringify({a: [1, 'x']}) + String.fromCharCode(72, 105) + String.raw`a${1}b`", "{\"a\":[1,\"x\"]}Hia1b"},
      {"/b+/.exec('abbc')[0] + /x/.test('y') + 'aXbX'.match(/X/g).length + 'abc'.search('c')", "bbfalse22"},
      // What scripts can see of the natives themselves.
      {"''.indexOf.name + ''.indexOf.length + [].join.name + [].join.length + ''.replace.length", "indexOf1join12"},
      {"[''.padStart.length, ''.split.length, /x/.test.length, /x/[Symbol.replace].length, String.raw.length,"
       " JSON.stringify.length, encodeURIComponent.length, new Uint8Array(1).fill.length].join()",
       "1,2,1,2,1,3,1,1"},
      {"''.repeat.toString().indexOf('[native code]') > 0", "true"},
      // Names as the engine gives them, symbol-keyed methods and aliases too.
      {"[/x/[Symbol.match].name, /x/[Symbol.matchAll].name, /x/[Symbol.search].name, /x/[Symbol.split].name,"
       " /x/[Symbol.replace].name, ''[Symbol.iterator].name, ''.trimLeft.name,"
       " new Uint8Array(1)[Symbol.iterator].name, new ArrayBuffer(1).slice.name].join()",
       "[Symbol.match],[Symbol.matchAll],[Symbol.search],[Symbol.split],[Symbol.replace],[Symbol.iterator],"
       "trimStart,values,slice"},
      {"String(/x/[Symbol.split])", "function [Symbol.split]() {\n    [native code]\n}"},
      {"Object.getOwnPropertyDescriptor(String.prototype, 'repeat').enumerable", "false"},
      // Errors of the natives' own stay theirs.
      {"(function () { try { String.prototype.toString.call({}); } catch (e) { return e.name; } })()", "TypeError"},
      {"(function () { try { String.prototype.indexOf.call(null, 'a'); } catch (e) { return e.name; } })()",
       "TypeError"},
      {"(function () { try { 'a'.repeat(-1); } catch (e) { return e.name; } })()", "RangeError"},
      {"(function () { try { 'a'.replaceAll(/a/, 'b'); } catch (e) { return e.name; } })()", "TypeError"},
  };
  Check(cases, std::size(cases));
}

TEST_F(StringLimitsTest, LongStringsAreRefusedWithARangeErrorScriptsCanCatch) {
  // 16 M characters is the limit: one more is refused, before anything is made.
  const Case cases[] = {
      {"'x'.repeat(16777216).length", "16777216"},
      {"(function () { try { 'x'.repeat(16777217); } catch (e) { return e.name + ': ' + e.message; } })()",
       "RangeError: string of up to 16777217 characters would be longer than the limit of 16777216 characters"},
      {"(function () { try { 'x'.padStart(1e9); } catch (e) { return e.name; } })()", "RangeError"},
      {"(function () { try { new Array(1e8).join('ab'); } catch (e) { return e.name; } })()", "RangeError"},
      // A string longer than the limit (made lazily by '+') is not read by any native.
      {"(function () { var s = 'x'.repeat(1 << 24) + 'y'; try { s.indexOf('y'); } catch (e) { return e.message; } })()",
       "string of 16777217 characters is longer than the limit of 16777216 characters"},
      {"(function () { var s = 'x'.repeat(1 << 24) + 'y'; try { /y/.test(s); } catch (e) { return e.name; } })()",
       "RangeError"},
      {"(function () { var s = 'x'.repeat(1 << 23); try { s.replace(/x/g, 'yyy'); } catch (e) { return e.name; } })()",
       "RangeError"},
      // A replacement with "$'" can copy the whole subject for every match.
      {"(function () { var s = 'x'.repeat(8192); try { s.replaceAll('x', \"$'\"); } catch (e) { return e.name; } })()",
       "RangeError"},
      {"(function () { var s = 'x'.repeat(1 << 22); try { s.split(''); } catch (e) { return e.message; } })()",
       "array of up to 4194304 elements would be longer than the limit of 2097152 elements"},
      {"'x'.repeat(1 << 22).split('', 3).length", "3"},
      // A replace by function is checked when it returns.
      {"(function () { var s = 'x'.repeat(4096); try { s.replace(/x/g, function () { return 'y'.repeat(4097); }); }"
       " catch (e) { return e.message; } })()",
       "string of 16781312 characters is longer than the limit of 16777216 characters"},
      // Strings up to the limit, two-byte ones too, fit the engine's largest
      // allocation when it reads them whole.
      {"(function () { var a = '\\u0101'.repeat(1 << 23); var s = a + a, t = a + a; return String(s == t) + s.length; })()",
       "true16777216"},
      // JSON.stringify sets aside six characters for each one it quotes (the
      // longest escape), so it quotes at most about 5 M two-byte characters
      // (10 M Latin-1) before its buffer passes that allocation. The engine's
      // out-of-memory error can be caught, as in browsers.
      {"JSON.stringify('\\u0101'.repeat(1 << 22)).length", "4194306"},
      {"(function () { try { JSON.stringify('\\u0101'.repeat(1 << 23)); } catch (e) { return 'caught ' + e; } })()",
       "caught out of memory"},
      // The script goes on after catching.
      {"(function () { try { 'ab'.repeat(1 << 30); } catch (e) {} return 'ab'.repeat(2); })()", "abab"},
  };
  Check(cases, std::size(cases));
}

}  // namespace
}  // namespace waypost::pac
