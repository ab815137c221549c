// The replacement constructors read their argument once, as the engine's own
// would, and hand the engine a value that cannot change afterwards: a length
// getter or valueOf that answered small to the check and large to the engine
// would otherwise pass a huge buffer.
#include "waypost/pac/buffer_limits.h"

#include <js/ArrayBuffer.h>
#include <js/ArrayBufferMaybeShared.h>
#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/ForOfIterator.h>
#include <js/Interrupt.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/Symbol.h>
#include <js/ValueArray.h>
#include <js/experimental/TypedData.h>
#include <jsfriendapi.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "waypost/pac/engine_thread.h"
#include "waypost/pac/native_wrapper.h"

namespace waypost::pac {

namespace {

constexpr size_t kOriginalSlot = kWrappedOriginalSlot;
constexpr size_t kElementSizeSlot = 1;
// A buffer from this size on makes the next call's end measure the context.
constexpr double kMeasuredBufferBytes = 64 * 1024;
// Elements read from an iterable or array-like between interrupt checks.
constexpr size_t kElementsPerCheck = 4096;

struct BufferType {
  const char* name;
  int element_size;  // 0 for ArrayBuffer itself
  unsigned nargs;
};

const BufferType kBufferTypes[] = {
    {"ArrayBuffer", 0, 1},  {"Int8Array", 1, 3},    {"Uint8Array", 1, 3},    {"Uint8ClampedArray", 1, 3},
    {"Int16Array", 2, 3},   {"Uint16Array", 2, 3},  {"Int32Array", 4, 3},    {"Uint32Array", 4, 3},
    {"Float32Array", 4, 3}, {"Float64Array", 8, 3}, {"BigInt64Array", 8, 3}, {"BigUint64Array", 8, 3},
};

// Thrown as the engine's own size errors are: a RangeError.
const JSErrorFormatString kTooLarge = {
    "WAYPOST_BUFFER_TOO_LARGE", "array buffer of {0} bytes is larger than the limit of {1} MB", 2, JSEXN_RANGEERR};

const JSErrorFormatString* BufferErrors(void*, unsigned number) { return number == 0 ? &kTooLarge : nullptr; }

// A count as the engine reads one (ToIndex, leniently: the engine itself
// throws for what is out of range).
double AsCount(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  return std::trunc(value);
}

// Whether a buffer of `bytes` may be made now; false with the reason thrown
// (too large) or the run stopped (the context holds its limit).
bool MayAllocate(JSContext* cx, double bytes) {
  if (bytes > static_cast<double>(kMaxArrayBufferBytes)) {
    char size[32];
    char limit[32];
    std::snprintf(size, sizeof size, "%.0f", bytes);
    std::snprintf(limit, sizeof limit, "%zu", kMaxArrayBufferBytes >> 20);
    JS_ReportErrorNumberASCII(cx, BufferErrors, nullptr, 0, size, limit);
    return false;
  }
  if (bytes < kMeasuredBufferBytes) return true;
  ScriptRealm* realm = ScriptRealm::Running(cx);
  if (realm == nullptr) return true;
  realm->measure_due = true;
  if (!ThreadEngine::OverMemory(realm)) return true;
  // Stopped rather than thrown: a script that catches would keep what it
  // holds and try again.
  if (ThreadEngine* engine = ThreadEngine::FromContext(cx)) engine->StopRun(RunStop::kMemory);
  return false;
}

// Reads the elements of an iterable or array-like `source` into `values`,
// refusing as soon as they would make more than the limit.
bool ReadElements(JSContext* cx, JS::HandleValue source, int element_size, JS::MutableHandleValueVector values) {
  const double max_elements = static_cast<double>(kMaxArrayBufferBytes / static_cast<size_t>(element_size));
  JS::ForOfIterator it(cx);
  if (!it.init(source, JS::ForOfIterator::AllowNonIterable)) return false;
  JS::RootedValue value(cx);
  if (it.valueIsIterable()) {
    for (;;) {
      bool done = false;
      if (!it.next(&value, &done)) return false;
      if (done) return true;
      if (!values.append(value)) {
        JS_ReportOutOfMemory(cx);
        return false;
      }
      if (static_cast<double>(values.length()) > max_elements)
        return MayAllocate(cx, static_cast<double>(values.length()) * element_size);
      if (values.length() % kElementsPerCheck == 0 && !JS_CheckForInterrupt(cx)) return false;
    }
  }
  JS::RootedObject object(cx, &source.toObject());
  JS::RootedValue length_value(cx);
  double length = 0;
  if (!JS_GetProperty(cx, object, "length", &length_value) || !JS::ToNumber(cx, length_value, &length)) return false;
  length = AsCount(length);
  if (!MayAllocate(cx, length * element_size)) return false;
  const auto count = static_cast<uint32_t>(length);
  if (!values.reserve(count)) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!JS_GetElement(cx, object, i, &value)) return false;
    values.infallibleAppend(value);
    if ((i + 1) % kElementsPerCheck == 0 && !JS_CheckForInterrupt(cx)) return false;
  }
  return true;
}

bool LimitedConstructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject callee(cx, &args.callee());
  JS::RootedValue original(cx, js::GetFunctionNativeReserved(callee, kOriginalSlot));
  const int element_size = js::GetFunctionNativeReserved(callee, kElementSizeSlot).toInt32();
  if (!args.isConstructing()) {
    // The engine's own throws its "requires new" error.
    return JS::Call(cx, JS::UndefinedHandleValue, original, JS::HandleValueArray(args), args.rval());
  }
  JS::RootedObject new_target(cx, &args.newTarget().toObject());
  if (new_target == callee) new_target = &original.toObject();

  JS::RootedValueVector forward(cx);
  if (!forward.append(args.array(), args.length())) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  JS::RootedValueVector elements(cx);
  bool fill = false;
  const JS::HandleValue first = args.get(0);
  if (element_size == 0 || !first.isObject()) {
    // A length: converted here, once, and handed on as a number.
    double count = 0;
    if (!first.isUndefined() && !JS::ToNumber(cx, first, &count)) return false;
    count = AsCount(count);
    if (!MayAllocate(cx, count * (element_size == 0 ? 1 : element_size))) return false;
    if (first.isObject()) forward[0].setNumber(count);
  } else {
    JS::RootedObject source(cx, &first.toObject());
    if (JS::IsArrayBufferObjectMaybeShared(source)) {
      // A view of a buffer that exists: nothing is allocated.
    } else if (JS_IsTypedArrayObject(source)) {
      if (!MayAllocate(cx, static_cast<double>(JS_GetTypedArrayLength(source)) * element_size)) return false;
    } else {
      // Anything else runs script code (an iterator, a length getter)
      // that could answer differently the second time: read it here and
      // fill a new array of the length found.
      if (!ReadElements(cx, first, element_size, &elements)) return false;
      forward.clear();
      if (!forward.append(JS::NumberValue(static_cast<double>(elements.length())))) {
        JS_ReportOutOfMemory(cx);
        return false;
      }
      fill = true;
    }
  }
  JS::RootedObject made(cx);
  if (!JS::Construct(cx, original, new_target, JS::HandleValueArray(forward), &made)) return false;
  if (fill) {
    for (size_t i = 0; i < elements.length(); ++i) {
      if (!JS_SetElement(cx, made, static_cast<uint32_t>(i), elements[i])) return false;
    }
  }
  args.rval().setObject(*made);
  return true;
}

// Gives `limited` what scripts read from the engine's constructor: its
// static members (from, of, isView, BYTES_PER_ELEMENT, Symbol.species), its
// prototype chain and its prototype object, which then names `limited` as
// its constructor, so that the engine's own is out of reach.
bool TakeOver(JSContext* cx, JS::HandleObject original, JS::HandleObject limited) {
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(cx, original, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &keys)) return false;
  JS::RootedId id(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> found(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    id = keys[i];
    if (id.isString()) {
      bool skip = false;
      for (const char* own : {"prototype", "length", "name"}) {
        bool same = false;
        if (!JS_StringEqualsAscii(cx, id.toString(), own, &same)) return false;
        skip = skip || same;
      }
      if (skip) continue;
    }
    if (!JS_GetOwnPropertyDescriptorById(cx, original, id, &found)) return false;
    if (found.isNothing()) continue;
    JS::Rooted<JS::PropertyDescriptor> descriptor(cx, *found);
    if (!JS_DefinePropertyById(cx, limited, id, descriptor)) return false;
  }
  JS::RootedObject chain(cx);
  if (!JS_GetPrototype(cx, original, &chain) || !JS_SetPrototype(cx, limited, chain)) return false;
  JS::RootedValue prototype(cx);
  if (!JS_GetProperty(cx, original, "prototype", &prototype) || !prototype.isObject()) return false;
  JS::RootedObject prototype_object(cx, &prototype.toObject());
  return JS_DefineProperty(cx, limited, "prototype", prototype_object, JSPROP_READONLY | JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, prototype_object, "constructor", limited, 0);
}

// A method of the buffers' prototypes that first lets a stopped run end: a
// line of many calls (copyWithin, fill, sort) otherwise never reaches a point
// where the engine looks, and ran for seconds past its limit.
bool InterruptibleMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!JS_CheckForInterrupt(cx)) return false;
  JS::RootedValue original(cx, js::GetFunctionNativeReserved(&args.callee(), kOriginalSlot));
  return JS::Call(cx, args.thisv(), original, JS::HandleValueArray(args), args.rval());
}

// Puts InterruptibleMethod in front of every method of `prototype`; a
// constructor among them is taken over as a whole instead.
bool MakeMethodsInterruptible(JSContext* cx, JS::HandleObject prototype) {
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(cx, prototype, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &keys)) return false;
  JS::RootedId id(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    id = keys[i];
    if (!WrapMethod(cx, prototype, id, InterruptibleMethod, std::nullopt, Constructors::kLeave)) return false;
  }
  return true;
}

// What kBufferLimitsSlot holds: undefined before the first buffer
// constructor is made.
enum BufferLimitsState : int32_t { kLimiting = 1, kLimited = 2, kLimitsFailed = 3 };

bool IsBufferConstructorName(JSContext* cx, JS::HandleId id, bool* found) {
  *found = false;
  if (!id.isString()) return true;
  for (const BufferType& type : kBufferTypes) {
    if (!JS_StringEqualsAscii(cx, id.toString(), type.name, found)) return false;
    if (*found) return true;
  }
  return true;
}

// Ends the current run uncatchably; see ResolveStandardClassLimited.
bool FailLimits(JSContext* cx) {
  JS_ClearPendingException(cx);
  if (ThreadEngine* engine = ThreadEngine::FromContext(cx)) engine->StopRun(RunStop::kMemory);
  return false;
}

}  // namespace

bool ResolveStandardClassLimited(JSContext* cx, JS::HandleObject global, JS::HandleId id, bool* resolved) {
  // Every call looks for FindProxyForURLEx first, which scripts rarely
  // define, and the engine's search of its class names for it cost a
  // thirtieth of a small script's call.
  if (ThreadEngine* engine = ThreadEngine::FromContext(cx)) {
    if (id.get() == engine->FindProxyExId().get() || id.get() == engine->FindProxyId().get()) {
      *resolved = false;
      return true;
    }
  }
  const JS::Value state = JS::GetReservedSlot(global, kBufferLimitsSlot);
  if (state.isInt32() && state.toInt32() == kLimited) return JS_ResolveStandardClass(cx, global, id, resolved);
  if (state.isInt32() && state.toInt32() == kLimitsFailed) {
    bool buffer = false;
    if (!IsBufferConstructorName(cx, id, &buffer)) return false;
    if (buffer) return FailLimits(cx);
    return JS_ResolveStandardClass(cx, global, id, resolved);
  }
  if (!JS_ResolveStandardClass(cx, global, id, resolved)) return false;
  // While the limits are being made, the lookups of the other constructors
  // come back here: they only make their classes.
  if (!*resolved || state.isInt32()) return true;
  bool buffer = false;
  if (!IsBufferConstructorName(cx, id, &buffer)) return false;
  if (!buffer) return true;
  JS::SetReservedSlot(global, kBufferLimitsSlot, JS::Int32Value(kLimiting));
  if (!LimitArrayBuffers(cx, global)) {
    // Some constructors may be the engine's own on the global now.
    JS::SetReservedSlot(global, kBufferLimitsSlot, JS::Int32Value(kLimitsFailed));
    return FailLimits(cx);
  }
  JS::SetReservedSlot(global, kBufferLimitsSlot, JS::Int32Value(kLimited));
  return true;
}

bool LimitArrayBuffers(JSContext* cx, JS::HandleObject global) {
  for (const BufferType& type : kBufferTypes) {
    JS::RootedValue original(cx);
    if (!JS_GetProperty(cx, global, type.name, &original)) return false;
    if (!original.isObject()) continue;  // not in this engine build
    JSFunction* made = js::NewFunctionWithReserved(cx, LimitedConstructor, type.nargs, JSFUN_CONSTRUCTOR, type.name);
    if (made == nullptr) return false;
    JS::RootedObject limited(cx, JS_GetFunctionObject(made));
    js::SetFunctionNativeReserved(limited, kOriginalSlot, original);
    js::SetFunctionNativeReserved(limited, kElementSizeSlot, JS::Int32Value(type.element_size));
    JS::RootedObject original_object(cx, &original.toObject());
    if (!TakeOver(cx, original_object, limited)) return false;
    if (!JS_DefineProperty(cx, global, type.name, limited, 0)) return false;
    // ArrayBuffer's methods are on its prototype; the typed arrays share
    // theirs on the one above their own prototypes, reached once.
    const bool buffer = type.element_size == 0;
    if (!buffer && std::string_view(type.name) != "Int8Array") continue;
    JS::RootedValue prototype(cx);
    if (!JS_GetProperty(cx, original_object, "prototype", &prototype) || !prototype.isObject()) return false;
    JS::RootedObject methods(cx, &prototype.toObject());
    if (!buffer && !JS_GetPrototype(cx, methods, &methods)) return false;
    if (methods != nullptr && !MakeMethodsInterruptible(cx, methods)) return false;
  }
  return true;
}

}  // namespace waypost::pac
