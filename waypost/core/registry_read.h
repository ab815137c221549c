// Reading a registry value the way the Windows-era readers always have: into
// a new C string of at most `size` bytes of data, as RegQueryValueExA fills a
// caller's buffer.
//
//   value "proxy:8080" (REG_SZ, 11 bytes with its NUL), size 1024
//     -> "proxy:8080", *type = 1
//   value of 2000 bytes, size 1024  -> null (Windows refuses data longer than
//                                      the buffer: the value is absent)
//   missing key or value            -> null, *type = 0
#ifndef WAYPOST_CORE_REGISTRY_READ_H_
#define WAYPOST_CORE_REGISTRY_READ_H_

namespace waypost {

class RegistrySource;
enum class RegistryRoot;

// A new array (release with delete[]) holding the value's data and a
// terminating NUL, or null (see above). `type` may be null.
char* ReadRegistryValue(const RegistrySource& registry, RegistryRoot root, const char* subkey, const char* valueName,
                        unsigned int size, unsigned int* type);

}  // namespace waypost

#endif  // WAYPOST_CORE_REGISTRY_READ_H_
