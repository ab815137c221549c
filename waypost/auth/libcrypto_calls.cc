// libcrypto by the soname a linked program would need; RTLD_LOCAL keeps its
// symbols from leaking into the host's global scope, where a host with its
// own OpenSSL would otherwise see two. The handle is never closed: the
// calls stay valid for the life of the process.
#include "waypost/auth/libcrypto_calls.h"

#include <dlfcn.h>

namespace waypost::auth {
namespace {

constexpr char kLibcrypto[] = "libcrypto.so.3";

template <typename F>
bool Find(void* library, const char* name, F* call) {
  *call = reinterpret_cast<F>(dlsym(library, name));
  return *call != nullptr;
}

const LibcryptoCalls* Load() {
  void* library = dlopen(kLibcrypto, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) return nullptr;
  static LibcryptoCalls calls;
  const bool all = Find(library, "DES_set_odd_parity", &calls.desSetOddParity) &&
                   Find(library, "DES_set_key_unchecked", &calls.desSetKeyUnchecked) &&
                   Find(library, "DES_ecb_encrypt", &calls.desEcbEncrypt) &&
                   Find(library, "MD4_Init", &calls.md4Init) && Find(library, "MD4_Update", &calls.md4Update) &&
                   Find(library, "MD4_Final", &calls.md4Final) && Find(library, "MD5_Init", &calls.md5Init) &&
                   Find(library, "MD5_Update", &calls.md5Update) && Find(library, "MD5_Final", &calls.md5Final);
  return all ? &calls : nullptr;
}

}  // namespace

const LibcryptoCalls* Libcrypto() {
  static const LibcryptoCalls* const calls = Load();
  return calls;
}

}  // namespace waypost::auth
