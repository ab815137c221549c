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
#ifndef WAYPOST_PAC_BUFFER_LIMITS_H_
#define WAYPOST_PAC_BUFFER_LIMITS_H_

#include <jsapi.h>

#include <cstddef>

namespace waypost::pac {

constexpr size_t kMaxArrayBufferBytes = size_t{16} << 20;

// Replaces the buffer constructors of `global` (entered on `cx`) before any
// script runs; false with an exception pending when the engine refuses.
bool LimitArrayBuffers(JSContext* cx, JS::HandleObject global);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_BUFFER_LIMITS_H_
