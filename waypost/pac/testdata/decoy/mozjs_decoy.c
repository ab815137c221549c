/* Built as libmozjs-decoy.so: a library with a SpiderMonkey's file name that
 * is not the engine's, as a host's own copy would be. It allocates through
 * its own import of malloc, which the allocation guard must leave alone. */
#include <stdlib.h>

__attribute__((visibility("default"))) void* decoy_malloc(size_t bytes) { return malloc(bytes); }
