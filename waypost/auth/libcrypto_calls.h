// The few libcrypto functions NTLM needs, looked up in the system's libcrypto
// on the first NTLM call instead of linked: a process that only detects
// proxies never maps OpenSSL (about 4.5 MB of code and its start-up).
#ifndef WAYPOST_AUTH_LIBCRYPTO_CALLS_H_
#define WAYPOST_AUTH_LIBCRYPTO_CALLS_H_

#include <openssl/des.h>
#include <openssl/md4.h>
#include <openssl/md5.h>

#include <cstddef>

namespace waypost::auth {

// Low-level DES, MD4 and MD5. OpenSSL 3 keeps them in its default build and
// needs no provider for them (EVP's MD4 and DES need the legacy one).
struct LibcryptoCalls {
  void (*desSetOddParity)(DES_cblock* key);
  int (*desSetKeyUnchecked)(const_DES_cblock* key, DES_key_schedule* schedule);
  void (*desEcbEncrypt)(const_DES_cblock* input, DES_cblock* output, DES_key_schedule* schedule, int enc);
  int (*md4Init)(MD4_CTX* c);
  int (*md4Update)(MD4_CTX* c, const void* data, size_t length);
  int (*md4Final)(unsigned char* md, MD4_CTX* c);
  int (*md5Init)(MD5_CTX* c);
  int (*md5Update)(MD5_CTX* c, const void* data, size_t length);
  int (*md5Final)(unsigned char* md, MD5_CTX* c);
};

// The calls, loaded once per process (thread-safe); null when libcrypto
// cannot be loaded or lacks one of them. Later calls return the same answer.
const LibcryptoCalls* Libcrypto();

}  // namespace waypost::auth

#endif  // WAYPOST_AUTH_LIBCRYPTO_CALLS_H_
