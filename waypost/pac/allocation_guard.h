// One allocation of the engine at a time, under a limit. Internal to pac/.
//
// Strings joined with `+` stay lazy joins, which cost nothing until something
// reads their characters; the engine then copies the whole join into one new
// buffer, in a step it never interrupts. Twenty-nine doublings and a
// comparison asked for two buffers of 512 MB and ran two seconds past a one
// second limit, and the engine has no setting that caps a string's length.
// Nothing a script may make needs a buffer of more than kMaxEngineAllocation
// (the largest string the string natives make is 32 MB, an array buffer 16
// MB), so the engine's own calls to the allocator go through a check that
// refuses larger requests: the engine reports them as out of memory, which
// ends the run before the copy starts.
#ifndef WAYPOST_PAC_ALLOCATION_GUARD_H_
#define WAYPOST_PAC_ALLOCATION_GUARD_H_

#include <link.h>

#include <cstddef>

namespace waypost::pac {

constexpr size_t kMaxEngineAllocation = size_t{64} << 20;

// Routes the engine library's (`library`, see engine_presence.h) malloc, calloc, realloc and aligned
// allocations through the check, by rewriting the addresses the dynamic
// linker put in that library's import table. Once per process, before the
// engine starts; false when the library or its table was not found, or on an
// architecture this does not know, and then requests are not checked.
bool GuardEngineAllocations(const struct link_map* library);

// The size of the last request refused on this thread since the last clear,
// or 0.
size_t RefusedAllocation();
void ClearRefusedAllocation();

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_ALLOCATION_GUARD_H_
