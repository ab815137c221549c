// A system library opened by soname on first use, for the few the library
// needs only on some paths (GIO for GNOME's settings, libidn2 for names
// beyond ASCII), so that a process that never takes those paths never maps
// them.
//
//   void* gio = OpenSystemLibrary("libgio-2.0.so.0", &why);
//   if (gio == nullptr || !FindFunction(gio, "libgio-2.0.so.0", "g_free", api.free, &why)) ...
//
// The library is found as the dynamic linker finds a linked one (the
// system's library folders), kept apart from the process's other symbols,
// and never unloaded.
#ifndef WAYPOST_PLATFORM_SYSTEM_LIBRARY_H_
#define WAYPOST_PLATFORM_SYSTEM_LIBRARY_H_

#include <string>

namespace waypost {

// The library's handle; null, with the reason in `why`, when it cannot be
// loaded.
void* OpenSystemLibrary(const char* soname, std::string* why);

// The address of `name` in `library`; null, with the reason in `why`.
void* FindSystemSymbol(void* library, const char* soname, const char* name, std::string* why);

// FindSystemSymbol into a function pointer of the right type.
template <typename Fn>
bool FindFunction(void* library, const char* soname, const char* name, Fn& fn, std::string* why) {
  fn = reinterpret_cast<Fn>(FindSystemSymbol(library, soname, name, why));
  return fn != nullptr;
}

}  // namespace waypost

#endif  // WAYPOST_PLATFORM_SYSTEM_LIBRARY_H_
