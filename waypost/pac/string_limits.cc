// Each wrapper converts the values the native would convert first (this, and
// the arguments whose conversion comes before any other work), in the same
// order, and hands the native the converted values: a toString or valueOf
// that answered short to the check and long to the native would otherwise
// pass. Patterns that are objects are left to their own methods (RegExp's
// are wrapped too), as the natives themselves do.
//
// What stays outside: strings joined by `+` are made lazily and only copied
// together when something reads their characters, which comparisons and
// property names do without a native call; and a replace whose replacement
// is a function, or JSON.stringify, is checked only when it returns.
#include "waypost/pac/string_limits.h"

#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Interrupt.h>
#include <js/Principals.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/String.h>
#include <js/Symbol.h>
#include <js/ValueArray.h>
#include <jsfriendapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "waypost/pac/native_wrapper.h"

namespace waypost::pac {

namespace {

constexpr size_t kOriginalSlot = kWrappedOriginalSlot;
constexpr size_t kKindSlot = kWrappedKindSlot;
// Elements joined between interrupt checks.
constexpr uint64_t kElementsPerCheck = 4096;

// What a wrapped native can make from its inputs; the check before the call
// bounds the result by it.
enum Kind : int32_t {
  kReads,        // searches, slices, tests: nothing longer than an input
  kCaseMapping,  // a character maps to at most three
  kNormalize,    // a character decomposes to at most eighteen
  kMarkup,       // anchor, link...: the argument with quotes escaped, around `this`
  kConcat,
  kRepeat,
  kPad,
  kReplaceOnce,    // String.prototype.replace
  kReplaceAll,     // String.prototype.replaceAll
  kRegExpReplace,  // RegExp.prototype[Symbol.replace], global or not
  kSplit,
  kEscape,          // one character to at most six ("%uXXXX")
  kEncodeUri,       // one UTF-16 unit to at most nine ("%XX%XX%XX")
  kStringArgument,  // a global function of one string: unescape, decodeURI...
  kResultOnly,
};
// Set in the kind slot when the native converts `this` to a string first.
constexpr int32_t kConvertsThis = 1 << 8;

const JSErrorFormatString kErrors[] = {
    {"WAYPOST_STRING_TOO_LONG", "string of {0} characters is longer than the limit of {1} characters", 2,
     JSEXN_RANGEERR},
    {"WAYPOST_RESULT_TOO_LONG", "string of up to {0} characters would be longer than the limit of {1} characters", 2,
     JSEXN_RANGEERR},
    {"WAYPOST_SPLIT_TOO_LONG", "array of up to {0} elements would be longer than the limit of {1} elements", 2,
     JSEXN_RANGEERR},
};
enum ErrorNumber : unsigned { kStringTooLong, kResultTooLong, kSplitTooLong };

const JSErrorFormatString* StringErrors(void*, unsigned number) {
  return number < std::size(kErrors) ? &kErrors[number] : nullptr;
}

bool Refuse(JSContext* cx, ErrorNumber number, double size, size_t limit) {
  char text[32];
  char limit_text[32];
  std::snprintf(text, sizeof text, "%.0f", size);
  std::snprintf(limit_text, sizeof limit_text, "%zu", limit);
  JS_ReportErrorNumberASCII(cx, StringErrors, nullptr, number, text, limit_text);
  return false;
}

double Length(const JS::Value& value) {
  return value.isString() ? static_cast<double>(JS_GetStringLength(value.toString())) : 0;
}

// A count as the natives read one: NaN and negatives as 0, fractions cut.
double AsCount(double value) { return std::isnan(value) || value <= 0 ? 0 : std::trunc(value); }

bool ConvertToString(JSContext* cx, JS::MutableHandleValue value) {
  if (value.isString()) return true;
  JSString* text = JS::ToString(cx, value);
  if (text == nullptr) return false;
  value.setString(text);
  return true;
}

bool ConvertToNumber(JSContext* cx, JS::MutableHandleValue value, double* number) {
  if (!JS::ToNumber(cx, value, number)) return false;
  value.setNumber(*number);
  return true;
}

// How many '$' `text` holds: each begins a substitution ("$&", "$'", "$1")
// that can put up to the whole subject into every replacement.
bool CountDollars(JSContext* cx, JSString* text, double* count) {
  JSLinearString* linear = JS_EnsureLinearString(cx, text);
  if (linear == nullptr) return false;
  JS::AutoCheckCannotGC nogc;
  const size_t length = JS::GetLinearStringLength(linear);
  size_t dollars = 0;
  if (JS::LinearStringHasLatin1Chars(linear)) {
    const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
    dollars = static_cast<size_t>(std::count(chars, chars + length, JS::Latin1Char('$')));
  } else {
    const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
    dollars = static_cast<size_t>(std::count(chars, chars + length, u'$'));
  }
  *count = static_cast<double>(dollars);
  return true;
}

// The longest a replacement of `subject_length` characters can make, with
// `matches` matches, when the replacement is a string; -1 when it is a
// function (checked only when the call returns).
bool ReplacementBound(JSContext* cx, double subject_length, double matches, JS::MutableHandleValue replacement,
                      double* bound) {
  *bound = -1;
  if (replacement.isObject() && JS::IsCallable(&replacement.toObject())) return true;
  if (!ConvertToString(cx, replacement)) return false;
  double dollars = 0;
  if (!CountDollars(cx, replacement.toString(), &dollars)) return false;
  const double each = Length(replacement) + dollars * subject_length;
  *bound = subject_length + matches * each;
  return true;
}

// Converts what the native of `kind` converts before its work, in its order,
// and sets `made` to the longest string it can make (or `elements` to the
// most elements of a split); 0 where inputs bound the result.
bool Predict(JSContext* cx, Kind kind, JS::MutableHandleValue self, JS::MutableHandleValueVector args, double* made,
             double* elements) {
  *made = 0;
  *elements = 0;
  const bool has_this = self.isString();
  const double this_length = Length(self);
  switch (kind) {
    case kReads:
    case kResultOnly:
      return true;
    case kCaseMapping:
      *made = 3 * this_length;
      return true;
    case kNormalize:
      *made = 18 * this_length;
      return true;
    case kStringArgument:
    case kEscape:
    case kEncodeUri: {
      if (args.empty()) return true;
      if (!ConvertToString(cx, args[0])) return false;
      *made = Length(args[0]) * (kind == kEscape ? 6 : kind == kEncodeUri ? 9 : 1);
      return true;
    }
    case kMarkup:
      if (!args.empty() && !ConvertToString(cx, args[0])) return false;
      *made = this_length + 6 * (args.empty() ? 0 : Length(args[0])) + 32;
      return true;
    case kConcat:
      *made = this_length;
      for (size_t i = 0; i < args.length(); ++i) {
        if (!ConvertToString(cx, args[i])) return false;
        *made += Length(args[i]);
      }
      return true;
    case kRepeat: {
      if (!has_this || args.empty()) return true;
      double count = 0;
      if (!ConvertToNumber(cx, args[0], &count)) return false;
      // Infinity and negative counts are the native's own RangeError.
      if (std::isfinite(count) && count >= 0 && this_length > 0) *made = this_length * AsCount(count);
      return true;
    }
    case kPad: {
      if (!has_this || args.empty()) return true;
      double length = 0;
      if (!ConvertToNumber(cx, args[0], &length)) return false;
      length = AsCount(length);
      if (length <= this_length) return true;  // the native returns `this` without reading the filler
      if (args.length() > 1 && !args[1].isUndefined()) {
        if (!ConvertToString(cx, args[1])) return false;
        if (Length(args[1]) == 0) return true;
      }
      *made = length;
      return true;
    }
    case kReplaceOnce:
    case kReplaceAll: {
      // An object pattern brings its own method (RegExp's is wrapped).
      if (!has_this || args.empty() || args[0].isObject()) return true;
      if (!ConvertToString(cx, args[0])) return false;
      if (!args.resize(std::max<size_t>(args.length(), 2))) {
        JS_ReportOutOfMemory(cx);
        return false;
      }
      const double pattern = Length(args[0]);
      double matches = 1;
      if (kind == kReplaceAll) matches = pattern == 0 ? this_length + 1 : std::floor(this_length / pattern);
      double bound = 0;
      if (!ReplacementBound(cx, this_length, matches, args[1], &bound)) return false;
      *made = std::max(bound, 0.0);
      return true;
    }
    case kRegExpReplace: {
      if (args.empty()) return true;
      if (!ConvertToString(cx, args[0])) return false;
      if (!args.resize(std::max<size_t>(args.length(), 2))) {
        JS_ReportOutOfMemory(cx);
        return false;
      }
      // Global or not as the expression says when it is read, so as if
      // global: every position may match.
      const double subject = Length(args[0]);
      double bound = 0;
      if (!ReplacementBound(cx, subject, subject + 1, args[1], &bound)) return false;
      *made = std::max(bound, 0.0);
      return true;
    }
    case kSplit: {
      if (!has_this || (!args.empty() && args[0].isObject())) return true;
      double limit = 4294967295.0;
      if (args.length() > 1 && !args[1].isUndefined()) {
        uint32_t converted = 0;
        if (!JS::ToUint32(cx, args[1], &converted)) return false;
        limit = converted;
        args[1].setNumber(converted);
      }
      double most = 1;
      if (!args.empty() && !args[0].isUndefined()) {
        if (!ConvertToString(cx, args[0])) return false;
        const double separator = Length(args[0]);
        most = separator == 0 ? this_length : std::floor(this_length / separator) + 1;
      }
      *elements = std::min(limit, most);
      return true;
    }
  }
  return true;
}

bool LimitedNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Between native calls the engine never looks for a stop: look here.
  if (!JS_CheckForInterrupt(cx)) return false;
  JS::RootedObject callee(cx, &args.callee());
  JS::RootedValue original(cx, js::GetFunctionNativeReserved(callee, kOriginalSlot));
  const int32_t slot = js::GetFunctionNativeReserved(callee, kKindSlot).toInt32();
  const auto kind = static_cast<Kind>(slot & 0xff);

  JS::RootedValue self(cx, args.thisv());
  // null and undefined are the native's own TypeError.
  if ((slot & kConvertsThis) != 0 && !self.isNullOrUndefined() && !ConvertToString(cx, &self)) return false;
  JS::RootedValueVector forward(cx);
  if (!forward.append(args.array(), args.length())) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  double made = 0;
  double elements = 0;
  if (!Predict(cx, kind, &self, &forward, &made, &elements)) return false;

  // A longer input exists only as a lazy concatenation: reading it would
  // copy it whole.
  if (Length(self) > kMaxStringChars) return Refuse(cx, kStringTooLong, Length(self), kMaxStringChars);
  for (size_t i = 0; i < forward.length(); ++i) {
    if (Length(forward[i]) > kMaxStringChars) return Refuse(cx, kStringTooLong, Length(forward[i]), kMaxStringChars);
  }
  if (made > static_cast<double>(kMaxStringChars)) return Refuse(cx, kResultTooLong, made, kMaxStringChars);
  if (elements > static_cast<double>(kMaxSplitElements)) return Refuse(cx, kSplitTooLong, elements, kMaxSplitElements);

  if (!JS::Call(cx, self, original, JS::HandleValueArray(forward), args.rval())) return false;
  const double length = Length(args.rval());
  if (length > static_cast<double>(kMaxStringChars)) {
    args.rval().setUndefined();
    return Refuse(cx, kStringTooLong, length, kMaxStringChars);
  }
  return true;
}

// Objects being joined on this thread, innermost last: an array that holds
// itself joins as "" where it recurs, as the engine's own join does.
struct JoinFrame {
  JS::Handle<JSObject*> object;
  const JoinFrame* outer;
};
thread_local const JoinFrame* t_joining = nullptr;

bool AppendChars(JSContext* cx, JSString* text, std::u16string* out) {
  const size_t length = JS_GetStringLength(text);
  if (length == 0) return true;
  const size_t at = out->size();
  out->resize(at + length);
  return JS_CopyStringChars(cx, mozilla::Range<char16_t>(out->data() + at, length), text);
}

// Array.prototype.join, made here rather than by the engine: its result is
// known only after every element was converted, which can run script code,
// so the length is counted as the elements come and the join stops at the
// limit; elements are read and converted once each, in the standard order.
bool LimitedJoin(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!JS_CheckForInterrupt(cx)) return false;
  JS::RootedObject object(cx, JS::ToObject(cx, args.thisv()));
  if (object == nullptr) return false;
  for (const JoinFrame* frame = t_joining; frame != nullptr; frame = frame->outer) {
    if (frame->object.get() == object.get()) {
      args.rval().setString(JS_GetEmptyString(cx));
      return true;
    }
  }
  JS::RootedValue length_value(cx);
  double length = 0;
  if (!JS_GetProperty(cx, object, "length", &length_value) || !JS::ToNumber(cx, length_value, &length)) return false;
  length = std::min(AsCount(length), 9007199254740991.0);  // ToLength
  JS::RootedString separator(cx);
  if (args.get(0).isUndefined()) {
    separator = JS_NewStringCopyZ(cx, ",");
  } else {
    separator = JS::ToString(cx, args[0]);
  }
  if (separator == nullptr) return false;
  const size_t separator_length = JS_GetStringLength(separator);
  if (length > 1 && separator_length > 0 && (length - 1) * static_cast<double>(separator_length) > kMaxStringChars) {
    return Refuse(cx, kResultTooLong, (length - 1) * static_cast<double>(separator_length), kMaxStringChars);
  }

  const JoinFrame frame{object, t_joining};
  t_joining = &frame;
  struct Restore {
    const JoinFrame* outer;
    ~Restore() { t_joining = outer; }
  } restore{frame.outer};

  std::u16string out;
  JS::RootedValue element(cx);
  JS::RootedString text(cx);
  const auto count = static_cast<uint64_t>(length);
  for (uint64_t i = 0; i < count; ++i) {
    if (i > 0 && !AppendChars(cx, separator, &out)) return false;
    if (i < UINT32_MAX) {
      if (!JS_GetElement(cx, object, static_cast<uint32_t>(i), &element)) return false;
    } else if (!JS_GetProperty(cx, object, std::to_string(i).c_str(), &element)) {
      return false;
    }
    if (!element.isNullOrUndefined()) {
      text = JS::ToString(cx, element);
      if (text == nullptr) return false;
      const double total = static_cast<double>(out.size()) + static_cast<double>(JS_GetStringLength(text));
      if (total > static_cast<double>(kMaxStringChars)) return Refuse(cx, kResultTooLong, total, kMaxStringChars);
      if (!AppendChars(cx, text, &out)) return false;
    }
    if ((i + 1) % kElementsPerCheck == 0 && !JS_CheckForInterrupt(cx)) return false;
  }
  JSString* joined = JS_NewUCStringCopyN(cx, out.data(), out.size());
  if (joined == nullptr) return false;
  args.rval().setString(joined);
  return true;
}

bool Wrap(JSContext* cx, JS::HandleObject holder, JS::HandleId id, JSNative native, int32_t kind) {
  return WrapMethod(cx, holder, id, native, kind, Constructors::kWrap);
}

bool WrapNamed(JSContext* cx, JS::HandleObject holder, const char* name, JSNative native, int32_t kind) {
  JS::RootedString text(cx, JS_NewStringCopyZ(cx, name));
  JS::RootedId id(cx);
  if (text == nullptr || !JS_StringToId(cx, text, &id)) return false;
  return Wrap(cx, holder, id, native, kind);
}

bool GetObject(JSContext* cx, JS::HandleObject holder, const char* name, JS::MutableHandleObject out) {
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, holder, name, &value)) return false;
  out.set(value.isObject() ? &value.toObject() : nullptr);
  return true;
}

struct Named {
  const char* name;
  Kind kind;
};

// String.prototype's methods whose result can be longer than their inputs;
// every other method (searches, slices, tests) is wrapped as kReads.
const Named kStringMethods[] = {
    {"toUpperCase", kCaseMapping},
    {"toLowerCase", kCaseMapping},
    {"toLocaleUpperCase", kCaseMapping},
    {"toLocaleLowerCase", kCaseMapping},
    {"normalize", kNormalize},
    {"anchor", kMarkup},
    {"fontcolor", kMarkup},
    {"fontsize", kMarkup},
    {"link", kMarkup},
    {"concat", kConcat},
    {"repeat", kRepeat},
    {"padStart", kPad},
    {"padEnd", kPad},
    {"replace", kReplaceOnce},
    {"replaceAll", kReplaceAll},
    {"split", kSplit},
};

// Methods that dispatch on their pattern before reading `this`: left
// unconverted for the pattern's own method to see.
constexpr std::string_view kPatternMethods[] = {"replace", "replaceAll", "split", "match", "matchAll", "search"};

bool WrapStringPrototype(JSContext* cx, JS::HandleObject prototype) {
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(cx, prototype, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &keys)) return false;
  JS::RootedId id(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    id = keys[i];
    Kind kind = kReads;
    int32_t flags = kConvertsThis;
    if (id.isString()) {
      JS::RootedString name(cx, id.toString());
      // String objects only: converting other values would hide their TypeError.
      bool skip = false;
      for (const char* own : {"constructor", "toString", "valueOf"}) {
        bool same = false;
        if (!JS_StringEqualsAscii(cx, name, own, &same)) return false;
        skip = skip || same;
      }
      if (skip) continue;
      for (const Named& method : kStringMethods) {
        bool same = false;
        if (!JS_StringEqualsAscii(cx, name, method.name, &same)) return false;
        if (same) kind = method.kind;
      }
      for (std::string_view method : kPatternMethods) {
        bool same = false;
        if (!JS_StringEqualsAscii(cx, name, std::string(method).c_str(), &same)) return false;
        if (same) flags = 0;
      }
    }
    if (!Wrap(cx, prototype, id, LimitedNative, kind | flags)) return false;
  }
  return true;
}

// The engine then throws its own EvalError ("blocked by CSP"), whatever
// exception the check leaves.
bool AllowRuntimeCode(JSContext*, JS::RuntimeCode, JS::HandleString code) {
  return code == nullptr || JS_GetStringLength(code) <= kMaxRuntimeCodeChars;
}

const JSSecurityCallbacks kRuntimeCodeLimit = {AllowRuntimeCode, nullptr};

}  // namespace

void LimitRuntimeCode(JSContext* cx) { JS_SetSecurityCallbacks(cx, &kRuntimeCodeLimit); }

bool LimitStringNatives(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject constructor(cx);
  JS::RootedObject prototype(cx);
  if (!GetObject(cx, global, "String", &constructor) || constructor == nullptr) return false;
  if (!GetObject(cx, constructor, "prototype", &prototype) || prototype == nullptr) return false;
  if (!WrapStringPrototype(cx, prototype)) return false;
  for (const char* name : {"fromCharCode", "fromCodePoint", "raw"}) {
    if (!WrapNamed(cx, constructor, name, LimitedNative, kReads)) return false;
  }

  // RegExp's methods that read a string; replace makes one. exec stays the
  // engine's own: the others take their fast path only while it is, and a
  // replaced exec made every test build the whole match array (a quarter of
  // the answers of a large script). It is script code, so a stopped run ends
  // when it is called; it makes nothing longer than its input, and an input
  // over the limit exists only as a lazy join, which a comparison would copy
  // just the same.
  if (!GetObject(cx, global, "RegExp", &constructor) || constructor == nullptr) return false;
  if (!GetObject(cx, constructor, "prototype", &prototype) || prototype == nullptr) return false;
  if (!WrapNamed(cx, prototype, "test", LimitedNative, kReads)) return false;
  const struct {
    JS::SymbolCode code;
    Kind kind;
  } symbols[] = {{JS::SymbolCode::match, kReads},
                 {JS::SymbolCode::matchAll, kReads},
                 {JS::SymbolCode::search, kReads},
                 {JS::SymbolCode::split, kReads},
                 {JS::SymbolCode::replace, kRegExpReplace}};
  JS::RootedId id(cx);
  for (const auto& symbol : symbols) {
    id = JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(cx, symbol.code));
    if (!Wrap(cx, prototype, id, LimitedNative, symbol.kind)) return false;
  }

  if (!GetObject(cx, global, "Array", &constructor) || constructor == nullptr) return false;
  if (!GetObject(cx, constructor, "prototype", &prototype) || prototype == nullptr) return false;
  if (!WrapNamed(cx, prototype, "join", LimitedJoin, kReads)) return false;

  JS::RootedObject json(cx);
  if (!GetObject(cx, global, "JSON", &json)) return false;
  if (json != nullptr && !WrapNamed(cx, json, "stringify", LimitedNative, kResultOnly)) return false;

  const Named globals[] = {{"escape", kEscape},
                           {"unescape", kStringArgument},
                           {"encodeURI", kEncodeUri},
                           {"encodeURIComponent", kEncodeUri},
                           {"decodeURI", kStringArgument},
                           {"decodeURIComponent", kStringArgument}};
  for (const Named& function : globals) {
    if (!WrapNamed(cx, global, function.name, LimitedNative, function.kind)) return false;
  }
  return true;
}

}  // namespace waypost::pac
