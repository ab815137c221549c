#include "waypost/platform/system_library.h"

#include <dlfcn.h>

namespace waypost {

void* OpenSystemLibrary(const char* soname, std::string* why) {
  // RTLD_NOW: a library missing a function fails here, not at its first call.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr && why != nullptr) {
    const char* error = dlerror();
    *why = std::string("cannot load ") + soname + ": " + (error != nullptr ? error : "unknown error");
  }
  return library;
}

void* FindSystemSymbol(void* library, const char* soname, const char* name, std::string* why) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr && why != nullptr) {
    const char* error = dlerror();
    *why = std::string("no ") + name + " in " + soname + ": " + (error != nullptr ? error : "not found");
  }
  return symbol;
}

}  // namespace waypost
