/*
 * Answers by two quick checks, the shared engine state and JS_IsInitialized, and only then by a
 * walk over the loaded objects. The walk hands a Search to its callback, which compares each
 * libmozjs with the object dladdr1 reports.
 */
#include "waypost/pac/engine_presence.h"

#include <jsapi.h>
#include <dlfcn.h>
#include <js/Initialization.h>

#include <cstring>

#include "waypost/pac/engine_process.h"

namespace waypost::pac {
namespace {

struct Search {
  const struct link_map* own = nullptr;
  bool other = false;
};

// Any SpiderMonkey library: "libmozjs-102.so.0", "libmozjs-115.so", ...
bool NamesEngineLibrary(const char* path) {
  if (path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return std::strncmp(name, "libmozjs", 8) == 0;
}

int FindOther(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (!NamesEngineLibrary(info->dlpi_name)) return 0;
  // With a null own, any libmozjs counts as another one, so a failed lookup errs towards not
  // starting.
  const bool ours = search->own != nullptr && info->dlpi_addr == search->own->l_addr &&
                    std::strcmp(info->dlpi_name, search->own->l_name) == 0;
  if (!ours) search->other = true;
  // Nonzero ends the walk at the first match.
  return search->other ? 1 : 0;
}

}  // namespace

const struct link_map* OwnEngineLibrary() {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&JS_NewContext), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return nullptr;
  return map;
}

bool OtherEngineInProcess() {
  // StartProcess calls this with g_mutex held, so read only the atomic here; taking the lock would
  // deadlock.
  if (engine::g_state.load() == engine::kRunning) return false;
  // Our own JS_Init makes this true too, so the state check must come first.
  if (JS_IsInitialized()) return true;
  Search search;
  search.own = OwnEngineLibrary();
  dl_iterate_phdr(FindOther, &search);
  return search.other;
}

}  // namespace waypost::pac
