#include "waypost/pac/allocation_guard.h"

#include <elf.h>
#include <errno.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace waypost::pac {
namespace {

thread_local size_t t_refused = 0;

// Out of line and rare: only requests above the limit get here.
__attribute__((noinline, cold)) void* Refuse(size_t bytes) {
  t_refused = bytes;
  errno = ENOMEM;
  return nullptr;
}

void* GuardedMalloc(size_t bytes) {
  if (bytes > kMaxEngineAllocation) return Refuse(bytes);
  return std::malloc(bytes);
}

void* GuardedCalloc(size_t count, size_t size) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) bytes = SIZE_MAX;
  if (bytes > kMaxEngineAllocation) return Refuse(bytes);
  return std::calloc(count, size);
}

void* GuardedRealloc(void* old, size_t bytes) {
  // A refused realloc leaves the old block as it was, as a failed one does.
  if (bytes > kMaxEngineAllocation) return Refuse(bytes);
  return std::realloc(old, bytes);
}

int GuardedPosixMemalign(void** out, size_t alignment, size_t bytes) {
  if (bytes > kMaxEngineAllocation) {
    Refuse(bytes);
    return ENOMEM;
  }
  return posix_memalign(out, alignment, bytes);
}

void* GuardedMemalign(size_t alignment, size_t bytes) {
  if (bytes > kMaxEngineAllocation) return Refuse(bytes);
  return memalign(alignment, bytes);
}

void* GuardedAlignedAlloc(size_t alignment, size_t bytes) {
  if (bytes > kMaxEngineAllocation) return Refuse(bytes);
  return aligned_alloc(alignment, bytes);
}

struct Replacement {
  const char* name;
  void* function;
};

const Replacement kReplacements[] = {
    {"malloc", reinterpret_cast<void*>(&GuardedMalloc)},
    {"calloc", reinterpret_cast<void*>(&GuardedCalloc)},
    {"realloc", reinterpret_cast<void*>(&GuardedRealloc)},
    {"posix_memalign", reinterpret_cast<void*>(&GuardedPosixMemalign)},
    {"memalign", reinterpret_cast<void*>(&GuardedMemalign)},
    {"aligned_alloc", reinterpret_cast<void*>(&GuardedAlignedAlloc)},
};

#if defined(__x86_64__)
constexpr uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr uint32_t kGlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr uint32_t kGlobalData = R_AARCH64_GLOB_DAT;
#endif

#if defined(__x86_64__) || defined(__aarch64__)

const void* FindReplacement(const char* name) {
  for (const Replacement& r : kReplacements) {
    if (std::strcmp(r.name, name) == 0) return r.function;
  }
  return nullptr;
}

struct Search {
  const struct link_map* library = nullptr;  // the one to patch
  bool found = false;
  bool patched = false;
};

// The dynamic linker has already moved the dynamic section's addresses by
// the load address on the architectures above; an address below it has not
// been moved.
uintptr_t Address(ElfW(Addr) value, ElfW(Addr) base) { return value < base ? value + base : value; }

// Writes `function` into the import slot at `slot`. Slots the dynamic linker
// made read-only after relocating (the RELRO pages) are opened for the write
// and closed again; the others are in writable data already.
bool WriteSlot(uintptr_t slot, const void* function, uintptr_t relro_begin, uintptr_t relro_end) {
  const uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t page = slot & ~(page_size - 1);
  const bool read_only = slot >= relro_begin && slot < relro_end;
  if (read_only && mprotect(reinterpret_cast<void*>(page), page_size, PROT_READ | PROT_WRITE) != 0) return false;
  __atomic_store_n(reinterpret_cast<const void**>(slot), function, __ATOMIC_RELEASE);
  if (read_only) mprotect(reinterpret_cast<void*>(page), page_size, PROT_READ);
  return true;
}

int PatchEngineLibrary(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  // The engine's own library only, by where the dynamic linker put it: a
  // host's SpiderMonkey of the same name keeps its allocator.
  if (info->dlpi_addr != search->library->l_addr || info->dlpi_name == nullptr ||
      std::strcmp(info->dlpi_name, search->library->l_name) != 0) {
    return 0;
  }
  search->found = true;

  const ElfW(Addr) base = info->dlpi_addr;
  const ElfW(Dyn)* dynamic = nullptr;
  uintptr_t relro_begin = 0;
  uintptr_t relro_end = 0;
  const uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + header.p_vaddr);
    if (header.p_type == PT_GNU_RELRO) {
      // The pages the dynamic linker protects: whole pages from the start.
      relro_begin = (base + header.p_vaddr) & ~(page_size - 1);
      relro_end = (base + header.p_vaddr + header.p_memsz) & ~(page_size - 1);
    }
  }
  if (dynamic == nullptr) return 1;

  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela) * tables[2] = {nullptr, nullptr};
  size_t table_bytes[2] = {0, 0};
  bool plt_is_rela = true;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(Address(d->d_un.d_ptr, base));
        break;
      case DT_STRTAB:
        names = reinterpret_cast<const char*>(Address(d->d_un.d_ptr, base));
        break;
      case DT_JMPREL:
        tables[0] = reinterpret_cast<const ElfW(Rela)*>(Address(d->d_un.d_ptr, base));
        break;
      case DT_PLTRELSZ:
        table_bytes[0] = d->d_un.d_val;
        break;
      case DT_PLTREL:
        plt_is_rela = d->d_un.d_val == DT_RELA;
        break;
      case DT_RELA:
        tables[1] = reinterpret_cast<const ElfW(Rela)*>(Address(d->d_un.d_ptr, base));
        break;
      case DT_RELASZ:
        table_bytes[1] = d->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (symbols == nullptr || names == nullptr || !plt_is_rela) return 1;

  // Calls go through the jump slots; a function whose address the library
  // takes has a data slot as well. Both are rewritten.
  bool patched_malloc = false;
  bool failed = false;
  for (int t = 0; t < 2; ++t) {
    if (tables[t] == nullptr) continue;
    const size_t count = table_bytes[t] / sizeof(ElfW(Rela));
    for (size_t i = 0; i < count; ++i) {
      const ElfW(Rela)& rela = tables[t][i];
      const uint32_t type = static_cast<uint32_t>(ELF64_R_TYPE(rela.r_info));
      if (type != kJumpSlot && type != kGlobalData) continue;
      const size_t symbol = ELF64_R_SYM(rela.r_info);
      if (symbol == 0) continue;
      const void* function = FindReplacement(names + symbols[symbol].st_name);
      if (function == nullptr) continue;
      if (!WriteSlot(base + rela.r_offset, function, relro_begin, relro_end)) {
        failed = true;
        continue;
      }
      if (function == reinterpret_cast<void*>(&GuardedMalloc)) patched_malloc = true;
    }
  }
  search->patched = patched_malloc && !failed;
  return 1;
}

#endif

}  // namespace

bool GuardEngineAllocations(const struct link_map* library) {
#if defined(__x86_64__) || defined(__aarch64__)
  if (library == nullptr) return false;
  Search search;
  search.library = library;
  dl_iterate_phdr(PatchEngineLibrary, &search);
  return search.found && search.patched;
#else
  (void)library;
  return false;
#endif
}

size_t RefusedAllocation() { return t_refused; }

void ClearRefusedAllocation() { t_refused = 0; }

}  // namespace waypost::pac
