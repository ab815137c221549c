// Array buffers under a size limit. Internal to pac/.
//
// A buffer's bytes live outside every heap the engine caps, come zeroed
// without being touched (so a 1 GiB buffer costs nothing until used), and
// make single native steps as long as the buffer: copyWithin on a 1 GiB array
// takes 65 ms and cannot be interrupted. So on each script global the
// constructors that allocate a buffer (ArrayBuffer and the typed arrays) are
// replaced by ones that refuse a buffer larger than kMaxArrayBufferBytes and
// any buffer once the script context holds its memory limit. Every other way
// to a new buffer (from, of, slice, map, subarray) goes through these
// constructors or copies a buffer that already exists.
//
// Proxy scripts hardly ever use buffers, and making the thirteen classes and
// their limits in every new global cost a twentieth of a whole run over many
// URLs. So script globals make them when the script first names one of them:
// the global's resolve hook (ResolveStandardClassLimited) limits all thirteen
// together, before the lookup that asked returns. A buffer or a typed array
// exists only once one of the constructors was made, and a typed array's
// buffer and prototype chain lead only to these, so no script code ever sees
// the engine's own constructors.
#ifndef WAYPOST_PAC_BUFFER_LIMITS_H_
#define WAYPOST_PAC_BUFFER_LIMITS_H_

#include <jsapi.h>

#include <cstddef>

namespace waypost::pac {

constexpr size_t kMaxArrayBufferBytes = size_t{16} << 20;

// Replaces the buffer constructors of `global` (entered on `cx`) before any
// script runs; false with an exception pending when the engine refuses.
bool LimitArrayBuffers(JSContext* cx, JS::HandleObject global);

// The global's application slot that records whether its buffer
// constructors are limited yet.
constexpr uint32_t kBufferLimitsSlot = 0;

// A resolve hook for script globals (their class needs the slot above): the
// engine's JS_ResolveStandardClass, and LimitArrayBuffers the first time it
// makes ArrayBuffer or a typed array. When the limits cannot be made, the
// run is stopped (it cannot be caught) as out of memory, so that its context
// is dropped, and every later lookup of a buffer constructor in that global
// fails the same way. The two names of the proxy functions, which every call
// looks up, are answered as no standard class at once.
bool ResolveStandardClassLimited(JSContext* cx, JS::HandleObject global, JS::HandleId id, bool* resolved);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_BUFFER_LIMITS_H_
