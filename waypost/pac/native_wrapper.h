// A native put in front of one of the engine's own functions, as the limits
// do (buffer_limits.cc, string_limits.cc). Internal to pac/.
//
// The wrapper takes the original's name, length and property attributes, so
// a script sees the same function; the original sits in the wrapper's
// reserved slot kWrappedOriginalSlot for the native to call on, e.g.
//   String.prototype.repeat  ->  a native with length 1, named "repeat",
//                                slot 0 = the engine's repeat, slot 1 = kind
#ifndef WAYPOST_PAC_NATIVE_WRAPPER_H_
#define WAYPOST_PAC_NATIVE_WRAPPER_H_

#include <jsapi.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace waypost::pac {

constexpr size_t kWrappedOriginalSlot = 0;
// Holds `kind` when one is given.
constexpr size_t kWrappedKindSlot = 1;

enum class Constructors { kWrap, kLeave };

// Puts `native` in front of the function that is the data property
// `holder[id]`. True when wrapped and when there was nothing to wrap (no such
// data property, not a function, or a constructor with kLeave); false with
// the engine's exception pending when it fails.
bool WrapMethod(JSContext* cx, JS::HandleObject holder, JS::HandleId id, JSNative native, std::optional<int32_t> kind,
                Constructors constructors);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_NATIVE_WRAPPER_H_
