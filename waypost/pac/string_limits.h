// Strings under a length limit. Internal to pac/.
//
// The engine looks for a stop request only at loop heads and calls of script
// code, never inside or between its own native functions: a line of searches
// on a 64 MB string ran ten seconds past its limit, and one repeat, padEnd or
// join made a string of up to 1 GB in one step before any limit looked. So on
// each script global the natives that read or make long strings
// (String.prototype's methods, RegExp's test and its methods that string
// methods call, Array.prototype.join, JSON.stringify, escape, unescape and
// the URI functions; not RegExp's exec, see LimitStringNatives) are put
// behind wrappers that end a run asked to stop before the call, and throw a
// RangeError instead of calling when an input, or the result the call can
// make, is longer than kMaxStringChars. A proxy script never needs strings
// of that size.
#ifndef WAYPOST_PAC_STRING_LIMITS_H_
#define WAYPOST_PAC_STRING_LIMITS_H_

#include <jsapi.h>

#include <cstddef>

namespace waypost::pac {

// 16 M characters: 16 MB (32 MB when not Latin-1), as large as the largest
// array buffer.
constexpr size_t kMaxStringChars = size_t{16} << 20;
// The most elements a split may make: 16 MB of element storage.
constexpr size_t kMaxSplitElements = size_t{2} << 20;

// Wraps the string natives of `global` (entered on `cx`) before any script
// runs; false with an exception pending when the engine refuses.
bool LimitStringNatives(JSContext* cx, JS::HandleObject global);

// Code made while a script runs (eval, Function and its kin) is compiled in
// one step the engine never interrupts: a 7 M-character Function body ran
// seconds past a 100 ms limit, took 600 MB, and a run stopped inside such a
// compile left the heap in a state the next collection crashed on. Longer
// sources than this are refused with the engine's EvalError; proxy scripts
// that eval at all eval a few lines.
constexpr size_t kMaxRuntimeCodeChars = size_t{1} << 20;

// Installs the check above on `cx`, for every global of the context.
void LimitRuntimeCode(JSContext* cx);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_STRING_LIMITS_H_
